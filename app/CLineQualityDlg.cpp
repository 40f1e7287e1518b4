// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CLineQualityDlg.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "app/ChartExport.h"
#include "records/ControlChart.h"
#include "records/RecordStore.h"

namespace dp {
namespace {

constexpr const char* kColumns[] = {"Table", "Band", "Point", "Field", "Unit", "n",
                                    "Mean",  "SD",   "Cp",    "Cpk",   "Out"};
// Zero-based index of "Cpk" in kColumns: Table is 0, Cp is 8, Cpk is 9. FillTable colours this
// cell, so a column inserted before it means changing this number too.
constexpr int kCpkColumn = 9;
constexpr const char* kLimitsFilter = "Limits Files (*.json)";

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Fixed three decimals for the table, so 1.33333 shows as 1.333. A value that could not be figured
// shows as a dash rather than as zero.
QString Number(std::optional<double> value) {
    return value ? QString::number(*value, 'f', 3) : QStringLiteral("-");
}

// The CSV counterpart of Number: six significant digits instead of fixed decimals, and an absent
// value gives an empty field, which a spreadsheet does not mistake for a zero.
std::string CsvNumber(std::optional<double> value) {
    if (!value) return {};
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

// Quotes a field only when it holds a comma, a quote or a line break. Quotes inside are doubled,
// so a"b becomes "a""b" and the column count of the row stays right.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A horizontal line across the chart's points, or none.
void Level(QLineSeries* series, bool shown, double y, double from, double to) {
    // When the line is not shown the list stays empty, so replace() also drops the points of the
    // characteristic charted before, besides hiding the series.
    QList<QPointF> points;
    if (shown) points = {QPointF(from, y), QPointF(to, y)};
    series->replace(points);
    series->setVisible(shown);
}

// For lines that may not exist, such as a limit open on one side. The 0 from value_or only fills
// the argument: with no value the line is hidden and y is not used.
void Level(QLineSeries* series, const std::optional<double>& y, double from, double to) {
    Level(series, y.has_value(), y.value_or(0), from, to);
}

// Makes one styled line on the values chart. The series has to join the chart before attachAxis,
// and both axes must have been added to that chart already, or Qt refuses to attach them.
QLineSeries* LineOf(QChart* chart, const QString& name, const QColor& colour, Qt::PenStyle style,
                    QValueAxis* x, QValueAxis* y) {
    auto* series = new QLineSeries(chart);
    series->setName(name);
    QPen pen(colour);
    pen.setWidthF(1.5);
    pen.setStyle(style);
    series->setPen(pen);
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    return series;
}

}  // namespace

// Builds the widgets and wires them, but reads no records: the caller runs Refresh() before
// showing the dialog. From then on Refresh fills figures_, the table and the yield bars are drawn
// from that, and the selected row drives the values chart. The store is held by reference and must
// outlive the dialog.
CLineQualityDlg::CLineQualityDlg(RecordStore& store, Presenters presenters,
                                 std::filesystem::path dataFolder, QWidget* parent)
    : QDialog(parent),
      store_(store),
      presenters_(std::move(presenters)),
      dataFolder_(std::move(dataFolder)) {
    setWindowTitle(QStringLiteral("Line Quality - %1").arg(QString::fromUtf8(kProgramTitle)));
    limitsLabel_ = new QLabel(this);
    auto* chooseLimits = new QPushButton(QStringLiteral("Limits File..."), this);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    auto* saveCharts = new QPushButton(QStringLiteral("Save Chart..."), this);
    auto* saveCsv = new QPushButton(QStringLiteral("Save CSV..."), this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(limitsLabel_, 1);
    bar->addWidget(chooseLimits);
    bar->addWidget(refresh);
    bar->addSpacing(12);
    bar->addWidget(saveCharts);
    bar->addWidget(saveCsv);

    // Starts with no rows; FillTable sets the row count from the figures. The column count comes
    // from kColumns, so the headers and the table cannot disagree about it.
    table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
    QStringList headers;
    for (const char* column : kColumns) headers << QString::fromUtf8(column);
    table_->setHorizontalHeaderLabels(headers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setMinimumSize(760, 180);

    valuesChart_ = new QChart;
    valuesChart_->legend()->setAlignment(Qt::AlignRight);
    valuesX_ = new QValueAxis(valuesChart_);
    valuesX_->setTitleText(QStringLiteral("Radio, in time order"));
    valuesX_->setLabelFormat(QStringLiteral("%i"));
    valuesY_ = new QValueAxis(valuesChart_);
    // The axes go into the chart before any LineOf call, because LineOf attaches its new series to
    // them.
    valuesChart_->addAxis(valuesX_, Qt::AlignBottom);
    valuesChart_->addAxis(valuesY_, Qt::AlignLeft);
    values_ = LineOf(valuesChart_, QStringLiteral("Value"), QColor(0x1f, 0x5f, 0xbf), Qt::SolidLine,
                     valuesX_, valuesY_);
    values_->setPointsVisible(true);
    mean_ = LineOf(valuesChart_, QStringLiteral("Mean"), QColor(0x2e, 0x8b, 0x57), Qt::SolidLine,
                   valuesX_, valuesY_);
    upperControl_ = LineOf(valuesChart_, QStringLiteral("UCL"), QColor(0xd0, 0x60, 0x00),
                           Qt::DashLine, valuesX_, valuesY_);
    lowerControl_ = LineOf(valuesChart_, QStringLiteral("LCL"), QColor(0xd0, 0x60, 0x00),
                           Qt::DashLine, valuesX_, valuesY_);
    upperLimit_ =
        LineOf(valuesChart_, QStringLiteral("USL"), Qt::black, Qt::DashDotLine, valuesX_, valuesY_);
    lowerLimit_ =
        LineOf(valuesChart_, QStringLiteral("LSL"), Qt::black, Qt::DashDotLine, valuesX_, valuesY_);
    // Drawn as a hollow red ring, larger than the points of the value line, so the value it marks
    // stays visible inside it.
    outside_ = new QScatterSeries(valuesChart_);
    outside_->setName(QStringLiteral("Outside"));
    outside_->setMarkerSize(13);
    outside_->setColor(Qt::transparent);
    outside_->setBorderColor(Qt::red);
    valuesChart_->addSeries(outside_);
    outside_->attachAxis(valuesX_);
    outside_->attachAxis(valuesY_);
    valuesView_ = new QChartView(valuesChart_, this);  // the view owns the chart
    valuesView_->setRenderHint(QPainter::Antialiasing);
    valuesView_->setMinimumSize(760, 300);

    yieldChart_ = new QChart;
    yieldChart_->setTitle(QStringLiteral("First-pass yield per day (UTC)"));
    yieldChart_->legend()->hide();
    auto* bars = new QBarSeries(yieldChart_);
    yieldBars_ = new QBarSet(QStringLiteral("First-pass yield (%)"));
    yieldBars_->setColor(QColor(0x4a, 0x90, 0xd9));
    bars->append(yieldBars_);
    bars->setLabelsVisible(true);
    // Qt Charts puts the bar's value in place of @value, so a bar of 95.7 is labelled "95.7 %".
    bars->setLabelsFormat(QStringLiteral("@value %"));
    yieldChart_->addSeries(bars);
    yieldDays_ = new QBarCategoryAxis(yieldChart_);
    yieldY_ = new QValueAxis(yieldChart_);
    // The scale is fixed at 0 to 100 and does not follow the data, so the height of a bar means
    // the same after every Refresh.
    yieldY_->setRange(0, 100);
    yieldY_->setLabelFormat(QStringLiteral("%i %%"));
    yieldChart_->addAxis(yieldDays_, Qt::AlignBottom);
    yieldChart_->addAxis(yieldY_, Qt::AlignLeft);
    bars->attachAxis(yieldDays_);
    bars->attachAxis(yieldY_);
    yieldView_ = new QChartView(yieldChart_, this);
    yieldView_->setRenderHint(QPainter::Antialiasing);
    yieldView_->setMinimumSize(760, 200);

    // Both views share one parent widget so that SaveCharts can hand them over as a single
    // picture. The stretch factors give the values chart three parts of the height and the yield
    // chart two.
    charts_ = new QWidget(this);
    auto* chartsLayout = new QVBoxLayout(charts_);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->addWidget(valuesView_, 3);
    chartsLayout->addWidget(yieldView_, 2);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_, 2);
    layout->addWidget(charts_, 5);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    connect(chooseLimits, &QPushButton::clicked, this, [this] { ChooseLimits(); });
    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(saveCharts, &QPushButton::clicked, this, [this] { ChooseChartFile(); });
    connect(saveCsv, &QPushButton::clicked, this, [this] { ChooseCsvFile(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Clicking a row charts it. Whole rows are selected, so the row of the first selected cell is
    // the row of them all. A cleared selection is ignored and leaves the chart as it was.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> selected = table_->selectedItems();
        if (!selected.isEmpty()) SelectCharacteristic(selected.front()->row());
    });
    limitsLabel_->setText(QStringLiteral("No limits file: Cp and Cpk need one."));
}

CLineQualityDlg::~CLineQualityDlg() = default;

// Replaces limits_ only after the file was read without error, then runs Refresh so that Cp, Cpk,
// the colours and the limit lines follow the new limits. Returning nothing means the limits were
// taken; a failure to read the records shows up in the status line instead.
std::optional<std::string> CLineQualityDlg::UseLimits(const std::filesystem::path& file) {
    std::variant<Limits, std::string> read = ReadLimitsFile(file);
    if (const auto* wrong = std::get_if<std::string>(&read)) return *wrong;
    limits_ = std::get<Limits>(std::move(read));
    limitsLabel_->setText(
        QStringLiteral("Limits: %1 (version %2)")
            .arg(Text(limits_->file.filename().string()), Text(limits_->version)));
    Refresh();
    return std::nullopt;
}

// Looks up the limits by table, band and field; the point number plays no part, so all points of
// one field share a range. Gives nothing when no file is loaded or the file has no entry for the
// field.
std::optional<CharacteristicLimits> CLineQualityDlg::LimitsOf(const Characteristic& c) const {
    if (!limits_) return std::nullopt;
    const std::optional<LimitRange> range = limits_->For(c.table, c.band, c.field);
    if (!range) return std::nullopt;
    return CharacteristicLimits{range->min, range->max};
}

// Rebuilds everything from the store: figures first, then the table and the yield bars, the status
// line, and last the chart. SelectCharacteristic comes after the status text because it may
// replace that text with an error of its own.
bool CLineQualityDlg::Refresh() {
    std::vector<YieldGroup> days;
    try {
        figures_ = LineCapability(
            store_, {}, "", "",
            [this](const std::string& t, const std::string& b, const std::string& f) {
                // LimitsOf does not look at the point, so 0 serves as a filler here.
                return LimitsOf({t, b, 0, f});
            });
        days = ComputeYield(store_.StationRuns({}), YieldGrouping::Day);
    } catch (const RecordsError& failure) {
        // The failure may come from the yield query, after figures_ was already replaced. Clearing
        // everything keeps the table from showing figures beside a message that the records could
        // not be read.
        figures_.clear();
        FillTable();
        FillYield({});
        status_->setText(Text(failure.what()));
        return false;
    }
    FillTable();
    FillYield(days);
    status_->setText(figures_.empty()
                         ? QStringLiteral("The records hold no verified station run.")
                         : QStringLiteral("%1 characteristics over each radio's last station run; "
                                          "Cpk below %2 is amber, below %3 red.")
                               .arg(figures_.size())
                               .arg(kCapableCpk)
                               .arg(kMarginalCpk, 0, 'f', 1));
    // The characteristic charted stays (its figures are new); the first one at first.
    const int row = std::clamp(table_->currentRow(), 0, std::max(table_->rowCount() - 1, 0));
    if (!figures_.empty()) {
        // Without the blocker a changed selection would signal and draw the chart once here and
        // again through the call below. That call is still needed, because selecting the row
        // already selected signals nothing although its figures are new.
        const QSignalBlocker quiet(table_);
        table_->selectRow(row);
    }
    // With no figures the row -1 empties the chart and its title.
    SelectCharacteristic(figures_.empty() ? -1 : row);
    return true;
}

// Row r of the table shows figures_[r], and SelectCharacteristic relies on that to go from a row
// back to its figures. Sorting the table by itself would break the link.
void CLineQualityDlg::FillTable() {
    const QSignalBlocker quiet(table_);
    table_->setRowCount(static_cast<int>(figures_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const CapabilityFigures& f = figures_[static_cast<std::size_t>(row)];
        // The order must match kColumns, since cells are placed by index.
        const QString cells[] = {
            Text(f.characteristic.table), Text(f.characteristic.band),
            QString::number(f.characteristic.point), Text(f.characteristic.field), Text(f.unit),
            QString::number(f.count), Number(f.mean), Number(f.sd), Number(f.cp), Number(f.cpk),
            // Without limits nothing can be outside them.
            f.lsl || f.usl ? QString::number(f.outside) : QStringLiteral("-")};
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
        // With the limits at 1.33 and 1.0, a Cpk of 1.2 turns amber and 0.9 red, while exactly
        // 1.33 stays plain. Without a Cpk there is no colour.
        if (f.cpk && *f.cpk < kCapableCpk) {
            QTableWidgetItem* cpk = table_->item(row, kCpkColumn);
            const bool rejects = *f.cpk < kMarginalCpk;
            cpk->setBackground(rejects ? QColor(0xf4, 0xa6, 0xa6) : QColor(0xfb, 0xdc, 0x8e));
            cpk->setToolTip(rejects ? QStringLiteral("Below 1.0: the line makes rejects")
                                    : QStringLiteral("Below 1.33: the margin is thin"));
        }
    }
    table_->resizeColumnsToContents();
}

// Bars and day names are two parallel lists matched by position, so both are emptied first and
// then filled in the same loop.
void CLineQualityDlg::FillYield(const std::vector<YieldGroup>& days) {
    yieldBars_->remove(0, yieldBars_->count());
    yieldDays_->clear();
    QStringList names;
    for (const YieldGroup& day : days) {
        names << Text(day.key);
        // Turns the fraction into a percentage with one decimal: 0.9567 gives 956.7, rounds to
        // 957, and becomes 95.7.
        yieldBars_->append(std::round(day.FirstPassYield() * 1000) / 10);
    }
    yieldDays_->append(names);
}

// Reads the values of one characteristic from the store and redraws the chart from them. A row
// outside the table is allowed and gives an empty chart. Titles, lines, marks and axes are all set
// on each call, so nothing depends on what was charted before.
void CLineQualityDlg::SelectCharacteristic(int row) {
    std::vector<double> values;
    std::optional<CharacteristicLimits> limits;
    if (row >= 0 && static_cast<std::size_t>(row) < figures_.size()) {
        const CapabilityFigures& f = figures_[static_cast<std::size_t>(row)];
        limits = LimitsOf(f.characteristic);
        try {
            for (const VerifyValue& v : store_.VerifyValues({}, f.characteristic))
                values.push_back(v.value);
        } catch (const RecordsError& failure) {
            // The chart is still redrawn with the values gathered so far, possibly none, and the
            // reason stands in the status line.
            status_->setText(Text(failure.what()));
        }
        valuesChart_->setTitle(QStringLiteral("%1 %2 point %3 %4")
                                   .arg(Text(f.characteristic.table), Text(f.characteristic.band))
                                   .arg(f.characteristic.point)
                                   .arg(Text(f.characteristic.field)));
        valuesY_->setTitleText(Text(f.unit));
    } else {
        valuesChart_->setTitle(QString());
    }
    const IndividualsChart chart = ChartIndividuals(values, limits);
    QList<QPointF> points;
    // Values are numbered from 1 on the x axis, so index 0 is drawn at x = 1.
    for (std::size_t i = 0; i < values.size(); ++i)
        points.append(QPointF(static_cast<double>(i + 1), values[i]));
    values_->replace(points);
    QList<QPointF> marked;
    // The chart figures name the outside values by their index in values, which is also the index
    // in points because both were filled in the same order.
    for (std::size_t i : chart.outside) marked.append(points[static_cast<qsizetype>(i)]);
    outside_->replace(marked);

    // Half a step of room on both sides: four values sit at 1 to 4 and the lines run from 0.5 to
    // 4.5.
    const double from = 0.5, to = static_cast<double>(values.size()) + 0.5;
    Level(mean_, !values.empty(), chart.mean, from, to);
    Level(upperControl_, chart.upperControl, from, to);
    Level(lowerControl_, chart.lowerControl, from, to);
    Level(upperLimit_, limits ? limits->upper : std::nullopt, from, to);
    Level(lowerLimit_, limits ? limits->lower : std::nullopt, from, to);

    // The axes take every value and every line drawn, with a little room around them.
    std::vector<double> ys = values;
    for (const std::optional<double>& y :
         {chart.upperControl, chart.lowerControl, limits ? limits->upper : std::nullopt,
          limits ? limits->lower : std::nullopt})
        if (y) ys.push_back(*y);
    // With no values, to equals from, so the range is widened to 0.5 to 1.5 to keep it from being
    // empty.
    valuesX_->setRange(from, std::max(to, from + 1));
    // One tick per step while there are few values, so four values get five ticks. From ten values
    // on the count stays at 11, and the smallest is 2.
    valuesX_->setTickCount(std::clamp(static_cast<int>(values.size()) + 1, 2, 11));
    // Neither values nor limits: there is no least or greatest to take, and dereferencing the
    // result of minmax_element on an empty list would be invalid.
    if (ys.empty()) {
        valuesY_->setRange(0, 1);
        return;
    }
    const auto [least, greatest] = std::minmax_element(ys.begin(), ys.end());
    // Eight percent of the spread: values from 10 to 20 give an axis from 9.2 to 20.8. The floor
    // of 0.001 keeps the axis from collapsing when every value is the same.
    const double pad = std::max((*greatest - *least) * 0.08, 1e-3);
    valuesY_->setRange(*least - pad, *greatest + pad);
}

FileResult CLineQualityDlg::SaveCharts(const std::filesystem::path& path) {
    return SaveWidgetPicture(*charts_, {valuesView_, yieldView_}, windowTitle(), path);
}

// Writes the figures last looked up, without reading the store again. It carries more than the
// table does: the least and greatest value and both limits. The order of the fields has to follow
// the heading line.
FileResult CLineQualityDlg::SaveCsv(const std::filesystem::path& path) {
    std::string csv = "table,band,point,field,unit,n,mean,sd,min,max,lsl,usl,cp,cpk,out\n";
    for (const CapabilityFigures& f : figures_)
        csv += CsvField(f.characteristic.table) + ',' + CsvField(f.characteristic.band) + ',' +
               std::to_string(f.characteristic.point) + ',' + CsvField(f.characteristic.field) +
               ',' + CsvField(f.unit) + ',' + std::to_string(f.count) + ',' + CsvNumber(f.mean) +
               ',' + CsvNumber(f.sd) + ',' + CsvNumber(f.min) + ',' + CsvNumber(f.max) + ',' +
               CsvNumber(f.lsl) + ',' + CsvNumber(f.usl) + ',' + CsvNumber(f.cp) + ',' +
               CsvNumber(f.cpk) + ',' + std::to_string(f.outside) + '\n';
    return WriteFileBytes(path, QByteArray::fromStdString(csv));
}

// Speaks up only on failure; a saved file is not confirmed.
void CLineQualityDlg::Report(const std::filesystem::path& path, const FileResult& result) {
    if (result.ok || !presenters_.showMessage) return;
    presenters_.showMessage(this, QString::fromUtf8(kProgramTitle),
                            Text(path.string() + ": " + result.message));
}

// The menu-side wrapper of UseLimits: asks for a file, does nothing when the choice is cancelled,
// and shows the error line when the file cannot be read.
void CLineQualityDlg::ChooseLimits() {
    if (!presenters_.chooseFile) return;
    const auto path =
        presenters_.chooseFile(this, {FileDialogRequest::Kind::Open, dataFolder_, QString(),
                                      QString::fromUtf8(kLimitsFilter), QStringLiteral("json")});
    if (!path) return;
    if (const std::optional<std::string> wrong = UseLimits(*path); wrong && presenters_.showMessage)
        presenters_.showMessage(this, QString::fromUtf8(kProgramTitle), Text(*wrong));
}

void CLineQualityDlg::ChooseChartFile() {
    if (!presenters_.chooseFile) return;
    const auto path = presenters_.chooseFile(
        this, {FileDialogRequest::Kind::Save, dataFolder_, QStringLiteral("Line Quality"),
               QString::fromUtf8(kChartImageFilter), QStringLiteral("png")});
    if (path) Report(*path, SaveCharts(*path));
}

void CLineQualityDlg::ChooseCsvFile() {
    if (!presenters_.chooseFile) return;
    const auto path = presenters_.chooseFile(
        this, {FileDialogRequest::Kind::Save, dataFolder_, QStringLiteral("Line Quality"),
               QString::fromUtf8(kChartCsvFilter), QStringLiteral("csv")});
    if (path) Report(*path, SaveCsv(*path));
}

}  // namespace dp
