// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CChartWindow.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/ChartExport.h"
#include "data/TableCsv.h"

namespace dp {

namespace {

// Shows one band of a calibration table as Qt Charts curves and keeps them in step with the
// buffers it refers to. Work happens at two levels: RebuildSeries makes new series when the table,
// the band or an overlay changes, and ends in RefillSeries, which replaces points, visibility,
// axes and note from the buffers as they are now. The series lists and hidden_ share one index,
// the field's place in the table. Each refill records in plotted_ which values stand behind a
// series; axis scaling, the search under the pointer and the tooltip texts depend on that record,
// so it must be filled before they run.
constexpr const char* kParamFilter = "Param Files (*.dat)";

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Order and count are kept, so an index into a series is also the index into the PlotPoint list
// recorded for it; PointTextOf relies on that.
QList<QPointF> ToQPoints(const std::vector<PlotPoint>& points) {
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const PlotPoint& p : points) list.append(QPointF(p.mhz, p.shown));
    return list;
}

// The name a save dialog offers: the table, and the band when the file holds one band.
QString FileStem(TableId id, const dp::Band* band) {
    QString stem = QString::fromUtf8(TableName(id));
    if (band) stem += QLatin1Char(' ') + QString::fromUtf8(band->name);
    return stem;
}

}  // namespace

// The data is held by reference, so the buffers must outlive the window. The controls have to
// exist before SelectTable, which sets the choosers and draws the first band.
CChartWindow::CChartWindow(const CalibData& data, Presenters presenters,
                           std::filesystem::path dataFolder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      data_(data),
      presenters_(std::move(presenters)),
      dataFolder_(std::move(dataFolder)) {
    setWindowTitle(QStringLiteral("Charts - %1").arg(QString::fromUtf8(kProgramTitle)));
    BuildControls();
    SelectTable(TableId::Power);
}

CChartWindow::~CChartWindow() = default;

void CChartWindow::BuildControls() {
    tableBox_ = new QComboBox(this);
    for (TableId id : kAllTables)
        tableBox_->addItem(QString::fromUtf8(TableName(id)), static_cast<int>(id));
    bandBox_ = new QComboBox(this);
    defaultBox_ = new QCheckBox(QStringLiteral("Default set"), this);
    // Set before toggled is connected below, so SetDefaultShown does not run while there is no
    // chart yet.
    defaultBox_->setChecked(defaultShown_);
    compareButton_ = new QPushButton(QStringLiteral("Compare with..."), this);
    clearCompareButton_ = new QPushButton(QStringLiteral("No comparison"), this);
    clearCompareButton_->setEnabled(false);
    lineButton_ = new QPushButton(QStringLiteral("Compare with line"), this);
    lineButton_->setCheckable(true);
    // Stays disabled until SetLineStats is given a usable source.
    lineButton_->setEnabled(false);
    auto* saveChart = new QPushButton(QStringLiteral("Save Chart..."), this);
    auto* saveCsv = new QPushButton(QStringLiteral("Save CSV..."), this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Table"), this));
    bar->addWidget(tableBox_);
    bar->addWidget(new QLabel(QStringLiteral("Band"), this));
    bar->addWidget(bandBox_);
    bar->addSpacing(12);
    bar->addWidget(defaultBox_);
    bar->addWidget(compareButton_);
    bar->addWidget(clearCompareButton_);
    bar->addWidget(lineButton_);
    bar->addStretch(1);
    bar->addWidget(saveChart);
    bar->addWidget(saveCsv);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignBottom);
    axisX_ = new QValueAxis(chart_);
    axisX_->setTitleText(QStringLiteral("MHz"));
    axisY_ = new QValueAxis(chart_);
    axisY_->setTitleText(QStringLiteral("Value (decimal)"));
    axisY_->setLabelFormat(QStringLiteral("%i"));
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    view_ = new QChartView(chart_, this);  // the view owns the chart
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(760, 460);
    // A series reports a hover only with the pointer on its line; the viewport's own moves
    // find the nearest point within reach.
    view_->viewport()->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);

    note_ = new QLabel(this);
    note_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    layout->addWidget(note_);

    // activated reports only the user's choice, not setCurrentIndex, so SelectTable and
    // RebuildSeries can move the choosers without calling themselves again.
    connect(tableBox_, &QComboBox::activated, this, [this](int index) {
        SelectTable(static_cast<TableId>(tableBox_->itemData(index).toInt()));
    });
    connect(bandBox_, &QComboBox::activated, this,
            [this](int index) { SelectBand(bandBox_->itemData(index).toInt()); });
    connect(defaultBox_, &QCheckBox::toggled, this, [this](bool on) { SetDefaultShown(on); });
    connect(compareButton_, &QPushButton::clicked, this, [this] { ChooseComparison(); });
    connect(clearCompareButton_, &QPushButton::clicked, this, [this] { ClearComparison(); });
    // clicked, unlike toggled, is not sent by setChecked, so CompareWithLine can set the button
    // without being entered a second time.
    connect(lineButton_, &QPushButton::clicked, this, [this](bool on) { CompareWithLine(on); });
    connect(saveChart, &QPushButton::clicked, this, [this] { ChooseChartFile(); });
    connect(saveCsv, &QPushButton::clicked, this, [this] { ChooseCsvFile(); });
}

// Starts the table at its first band with points and with no field hidden. hidden_ must have its
// new size before RebuildSeries, because the refill reads it for each field.
void CChartWindow::SelectTable(TableId id) {
    table_ = id;
    tableBox_->setCurrentIndex(tableBox_->findData(static_cast<int>(id)));
    FillBandChooser();
    const BandTable& table = CalibTable(id);
    // With counts of 0, 0 and 5 this picks band 2. The table needs at least one band with points:
    // the index is used on its band list without another check.
    const auto first =
        std::find_if(table.counts.begin(), table.counts.end(), [](int count) { return count > 0; });
    band_ = static_cast<int>(first - table.counts.begin());
    hidden_.assign(TableFields(id).size(), false);
    RebuildSeries();
}

bool CChartWindow::SelectBand(int band) {
    const BandTable& table = CalibTable(table_);
    // The sign is tested before the cast, since a negative number would turn into a huge index. A
    // refused band leaves the chart as it was.
    if (band < 0 || static_cast<std::size_t>(band) >= table.counts.size() ||
        table.counts[band] == 0)
        return false;
    band_ = band;
    RebuildSeries();
    return true;
}

// Bands without points are left out, so a row number is not a band number; the band's index
// travels as item data. With counts of 0, 4 and 6, rows 0 and 1 stand for bands 1 and 2.
void CChartWindow::FillBandChooser() {
    // Clearing and adding items moves the current row, which would be signalled for a half-filled
    // list; RebuildSeries sets the right row afterwards.
    const QSignalBlocker quiet(bandBox_);
    bandBox_->clear();
    const BandTable& table = CalibTable(table_);
    for (std::size_t band = 0; band < table.bands.size(); ++band)
        if (table.counts[band] > 0)
            bandBox_->addItem(QString::fromUtf8(table.bands[band].name), static_cast<int>(band));
}

// Needed whenever the number, names or colours of the series may change. A change of values alone
// needs only RefillSeries.
void CChartWindow::RebuildSeries() {
    bandBox_->setCurrentIndex(bandBox_->findData(band_));
    // This deletes the series, so the pointers kept in the lists, in marks_ and in plotted_ are
    // dead from here on. The lists are cleared at once, but marks_ and plotted_ are renewed only
    // further down and in RefillSeries; nothing in between may read them.
    chart_->removeAllSeries();
    axesSet_.reset();  // new series may take the axes' ranges from their own points
    current_.clear();
    defaults_.clear();
    compare_series_.clear();
    lineUpper_.clear();
    lineLower_.clear();
    // Fetched before any series is made, because an empty line_ decides that no edge series are
    // created.
    if (lineShown_) LoadLine();
    const auto fields = TableFields(table_);
    const QString compareName = compare_ ? Text(compare_->name) : QString();

    // The series must belong to the chart before an axis can be attached, and it needs both axes
    // for its points to be placed by their scales.
    auto add = [this](QXYSeries* series) {
        chart_->addSeries(series);
        series->attachAxis(axisX_);
        series->attachAxis(axisY_);
    };
    for (std::size_t f = 0; f < fields.size(); ++f) {
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf8(fields[f].name));
        series->setPointsVisible(true);
        series->setMarkerSize(6);
        add(series);
        current_.push_back(series);
    }
    // The overlays take their field's colour, set once the chart has given it one.
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const QColor colour = current_[f]->color();
        auto* dflt = new QLineSeries;
        dflt->setName(QString::fromUtf8(fields[f].name) + QStringLiteral(" (default)"));
        dflt->setPen(QPen(colour, 1.5, Qt::DashLine));
        // Small dots: a band of one point has no line to dash.
        dflt->setPointsVisible(true);
        dflt->setMarkerSize(3);
        add(dflt);
        defaults_.push_back(dflt);
        // compare_series_ therefore holds either nothing or one series per field, which is why the
        // refill tests its size before indexing.
        if (!compare_) continue;
        auto* other = new QLineSeries;
        other->setName(QString::fromUtf8(fields[f].name) + QStringLiteral(" (") + compareName +
                       QLatin1Char(')'));
        other->setPen(QPen(colour, 1.5, Qt::DotLine));
        other->setPointsVisible(true);
        add(other);
        compare_series_.push_back(other);
    }
    if (lineShown_ && !line_.empty()) {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const QColor colour = current_[f]->color();
            // One pass adds the upper edge and the next the lower, so both lists stay equally long
            // and index f means the same field in each.
            for (const char* edge : {"+", "-"}) {
                auto* bound = new QLineSeries;
                bound->setName(QString::fromUtf8(fields[f].name) + QStringLiteral(" (line ") +
                               QString::fromUtf8(edge) + QStringLiteral("2\u03c3)"));
                bound->setPen(QPen(colour, 1, Qt::DashDotLine));
                add(bound);
                (edge[0] == '+' ? lineUpper_ : lineLower_).push_back(bound);
            }
        }
    }
    marks_ = new QScatterSeries;
    marks_->setName(QStringLiteral("Out of range"));
    marks_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    marks_->setMarkerSize(16);
    // A transparent fill keeps the value's own dot visible inside the ring.
    marks_->setColor(Qt::transparent);
    marks_->setBorderColor(Qt::red);
    marks_->setPen(QPen(Qt::red, 2));
    add(marks_);

    // Only the fields and the marks are named in the legend; a click on a field hides or shows
    // its curves. The note explains the dashes and dots.
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        const auto it = std::find(current_.begin(), current_.end(), marker->series());
        if (it == current_.end()) {
            marker->setVisible(marker->series() == marks_);
            continue;
        }
        // The handler keeps the field's index rather than the series pointer. The marker goes away
        // with its series, so connecting again on the next rebuild does not make one click count
        // twice.
        const int field = static_cast<int>(it - current_.begin());
        connect(marker, &QLegendMarker::clicked, this, [this, field] { ToggleField(field); });
    }
    RefillSeries();
}

// However many changes arrive while the window is hidden, they cost a single refill, made by
// showEvent.
void CChartWindow::Redraw() {
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    RefillSeries();
}

void CChartWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) RefillSeries();
}

// Takes the series as they are and gives them new points. Visibility has to be settled here as
// well, before UpdateAxes, which skips hidden series.
void CChartWindow::RefillSeries() {
    stale_ = false;
    const CalibSet current{data_.FreqBlock, data_.ParamImage};
    std::optional<CalibSet> other;
    if (compare_) other.emplace(CalibSet{compare_->contents.freqBlock, compare_->contents.image});
    plot_ = PlotBand(table_, band_, current, data_.DefaultImage, other ? &*other : nullptr);

    plotted_.clear();
    std::vector<PlotPoint> marks;
    for (std::size_t f = 0; f < plot_.fields.size() && f < current_.size(); ++f) {
        const FieldPlot& field = plot_.fields[f];
        const bool shown = !hidden_[f];
        current_[f]->replace(ToQPoints(field.current));
        current_[f]->setVisible(shown);
        // Recorded even when hidden, so readers of plotted_ must check visibility themselves. The
        // order per field is current, default, comparison, with the rings last of all;
        // NearestPointAt settles ties by it.
        plotted_.push_back({current_[f], field.current});
        defaults_[f]->replace(ToQPoints(field.defaults));
        defaults_[f]->setVisible(shown && defaultShown_);
        plotted_.push_back({defaults_[f], field.defaults});
        if (f < compare_series_.size()) {
            compare_series_[f]->replace(ToQPoints(field.compare));
            compare_series_[f]->setVisible(shown);
            plotted_.push_back({compare_series_[f], field.compare});
        }
        if (f < lineUpper_.size()) {
            // The line's band at the current set's points: mean +- 2 sigma of what was written.
            QList<QPointF> upper, lower;
            for (const PlotPoint& p : field.current) {
                // The statistics number points from 1 and the plot from 0, so plot point 0 looks
                // for s.point 1. A point the line never wrote adds nothing, and the edge runs
                // straight on to the next one that has figures.
                const auto stats = std::find_if(line_.begin(), line_.end(), [&](const auto& s) {
                    return s.point == p.value.point + 1 && s.field == field.field->name;
                });
                if (stats == line_.end() || stats->count == 0) continue;
                // Clipped to what the field can hold: a band beyond it shows nothing a radio has.
                const double least = field.field->min, greatest = field.field->max;
                // On a field of 0 to 7, a mean of 6 with a deviation of 1 gives an upper edge of
                // 8, clipped to 7, and a lower edge of 4.
                upper.append(QPointF(
                    p.mhz, std::clamp(stats->mean + 2 * stats->deviation, least, greatest)));
                lower.append(QPointF(
                    p.mhz, std::clamp(stats->mean - 2 * stats->deviation, least, greatest)));
            }
            // The edges are not entered in plotted_: they get no tooltip, and UpdateAxes has to
            // look at them separately.
            lineUpper_[f]->replace(upper);
            lineLower_[f]->replace(lower);
            lineUpper_[f]->setVisible(shown);
            lineLower_[f]->setVisible(shown);
        }
        // Rings are collected only for curves that are drawn, otherwise a ring would stand around
        // nothing. The default set follows the same rule below.
        if (!shown) continue;
        auto ring = [&marks](const std::vector<PlotPoint>& points) {
            for (const PlotPoint& p : points)
                if (!p.inRange) marks.push_back(p);
        };
        ring(field.current);
        if (defaultShown_) ring(field.defaults);
        if (f < compare_series_.size()) ring(field.compare);
    }
    // An empty list is passed on too, which removes the rings of the previous refill. It must come
    // before the move in the next line, which empties marks.
    marks_->replace(ToQPoints(marks));
    plotted_.push_back({marks_, std::move(marks)});
    // A hidden series hides its legend entry too; the field stays in the legend to be shown again.
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        const auto it = std::find(current_.begin(), current_.end(), marker->series());
        if (it == current_.end()) continue;
        if (!marker->isVisible()) marker->setVisible(true);
        const bool hidden = hidden_[static_cast<std::size_t>(it - current_.begin())];
        QColor label = chart_->legend()->labelColor();
        label.setAlphaF(hidden ? 0.4 : 1.0);
        // Setting a label lays the legend out again; a commit seldom changes it.
        if (marker->labelBrush() != QBrush(label)) marker->setLabelBrush(label);
    }
    // Both of these read what was just stored: the axes plotted_ and the visibility, the note the
    // counts in plot_.
    UpdateAxes();
    UpdateNote();
}

// The choice belongs to the field, not to the band: it survives SelectBand and is cleared by
// SelectTable.
void CChartWindow::ToggleField(int field) {
    hidden_[static_cast<std::size_t>(field)] = !hidden_[static_cast<std::size_t>(field)];
    RefillSeries();
}

void CChartWindow::SetDefaultShown(bool shown) {
    defaultShown_ = shown;
    // setChecked sends toggled, which calls this method again with the same value; that inner call
    // finds the box already right, so it goes no deeper.
    if (defaultBox_->isChecked() != shown) defaultBox_->setChecked(shown);
    RefillSeries();
}

// The x range covers the visible points exactly, plus padding; the y axis starts at 0, so only the
// highest value is sought.
void CChartWindow::UpdateAxes() {
    double loX = std::numeric_limits<double>::max();
    double hiX = std::numeric_limits<double>::lowest();
    double hiY = 0;
    for (const SeriesPoints& s : plotted_) {
        if (!s.series->isVisible()) continue;
        for (const PlotPoint& p : s.points) {
            loX = std::min(loX, p.mhz);
            hiX = std::max(hiX, p.mhz);
            hiY = std::max(hiY, static_cast<double>(p.shown));
        }
    }
    // The upper edge is never below the lower one, so it alone decides the height. Its frequencies
    // are those of the current values, which are visible whenever it is and have already been
    // counted.
    for (const QLineSeries* bound : lineUpper_)
        if (bound->isVisible())
            for (const QPointF& p : bound->points()) hiY = std::max(hiY, p.y());
    if (loX > hiX) {  // nothing shown: the band's own limits
        // The band's limits count in steps of 10 Hz: 14500000 / 100000 gives 145 MHz.
        const dp::Band& band = CalibTable(table_).bands[band_];
        loX = band.lower / 100000.0;
        hiX = band.upper / 100000.0;
    }
    // Leaves 5 % of headroom, rounded up to a whole number: a highest value of 7 gives 7.35 and so
    // 8. The minimum of 1 keeps a band of zeros from giving an axis without height.
    const double top = std::max(1.0, std::ceil(hiY * 1.05));
    const AxisSpan span{loX, hiX, top};
    if (axesSet_ == span) return;
    axesSet_ = span;
    // A single frequency has no width to take 3 % of, so it gets half a MHz on either side: 145 is
    // shown from 144.5 to 145.5.
    const double padX = loX == hiX ? 0.5 : (hiX - loX) * 0.03;
    axisX_->setRange(loX - padX, hiX + padX);
    // Ticks on round frequencies (a step of 1, 2 or 5 times a power of ten) without widening
    // the range beyond the points.
    const double rough = (hiX - loX + 2 * padX) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double step = rough / power < 2 ? power : rough / power < 5 ? 2 * power : 5 * power;
    axisX_->setTickType(QValueAxis::TicksDynamic);
    // Anchored at 0, the ticks fall on multiples of the step, wherever the range begins.
    axisX_->setTickAnchor(0);
    axisX_->setTickInterval(step);
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.2 gives 1. A step of 50
    // would give -1, which the clamp raises to 0.
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 5);
    axisX_->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QLatin1Char('f'));
    // Small ranges (the gain codes 0..7) get a tick per whole number, larger ones nice steps.
    if (top <= 10) {
        // top is a whole number after the rounding above, so top + 1 ticks lie exactly one apart:
        // a top of 8 gives nine ticks, 0 to 8.
        axisY_->setRange(0, top);
        axisY_->setTickCount(static_cast<int>(top) + 1);
    } else {
        axisY_->setRange(0, top);
        axisY_->setTickCount(6);
        // This may alter the range and the tick count just set. axesSet_ holds the span asked for,
        // not the axis's resulting range, so the comparison above still works.
        axisY_->applyNiceNumbers();
    }
}

void CChartWindow::UpdateNote() {
    QString note = QStringLiteral("Solid: current values");
    if (defaultShown_) note += QStringLiteral("; dashed: default set");
    if (compare_) note += QStringLiteral("; dotted: ") + Text(compare_->name);
    if (lineShown_ && !line_.empty())
        note += QStringLiteral("; dash-dot: the line's mean \u00b1 2\u03c3 (") + lineNote_ +
                QLatin1Char(')');
    note += QStringLiteral(
        ". Ringed values lie outside their field's range (\"0*\" on the "
        "pages). Click a field in the legend to hide or show it.");
    auto missing = [&note](int count, const QString& where) {
        if (count == 0) return;
        // The name is filled in last, so a percent sign in a file name is not taken for a
        // placeholder.
        note += QStringLiteral("\n%1 point(s) of %2 have no valid frequency and are not drawn.")
                    .arg(count)
                    .arg(where);
    };
    // lineNote_ has two uses: with statistics it says how many radios they come from and stands in
    // the brackets above, without them it gives the reason on a line of its own.
    if (lineShown_ && line_.empty()) note += QLatin1Char('\n') + lineNote_;
    missing(plot_.currentWithoutFrequency, QStringLiteral("the current values"));
    if (compare_) missing(plot_.compareWithoutFrequency, Text(compare_->name));
    note_->setText(note);
}

// The result points into plotted_ and is good only until the next refill. The edges of the line's
// band are not found here, so PointTextOf returns an empty text for them.
const CChartWindow::SeriesPoints* CChartWindow::PointsOf(const QXYSeries* series) const {
    for (const SeriesPoints& s : plotted_)
        if (s.series == series) return &s;
    return nullptr;
}

QString CChartWindow::PointTextOf(const QXYSeries* series, int index) const {
    const SeriesPoints* s = PointsOf(series);
    if (!s || index < 0 || static_cast<std::size_t>(index) >= s->points.size()) return {};
    return Text(PointText(table_, s->points[static_cast<std::size_t>(index)],
                          compare_ ? compare_->name : std::string()));
}

std::optional<CChartWindow::PointHit> CChartWindow::NearestPointAt(
    const QPointF& viewportPos) const {
    std::optional<PointHit> hit;
    // Distances are compared as squares, which saves the root: 5 and 6 pixels away give 61, within
    // the 64 allowed, while 6 and 6 give 72 and miss.
    double best = kHoverRadius * kHoverRadius;
    // In the order plotted: where a current value and its default or ring coincide, the current
    // value's point is the one told.
    for (const SeriesPoints& s : plotted_) {
        if (!s.series->isVisible()) continue;
        const QList<QPointF> points = s.series->points();
        for (int i = 0; i < points.size(); ++i) {
            // Goes from values to chart coordinates, then to the scene, then to the viewport,
            // where the pointer's position is measured. Working in pixels makes the reach the same
            // at any axis scale.
            const QPointF at =
                view_->mapFromScene(chart_->mapToScene(chart_->mapToPosition(points[i], s.series)));
            const QPointF d = at - viewportPos;
            const double distance = d.x() * d.x() + d.y() * d.y();
            // A point exactly on the radius still counts as a first hit; after that only a nearer
            // one replaces it, so the earlier series wins a tie.
            if (distance > best || (hit && distance == best)) continue;
            best = distance;
            hit = PointHit{s.series, i};
        }
    }
    return hit;
}

// Only looks on: the event is passed to the base class, and the chart view still receives it.
bool CChartWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        if (event->type() == QEvent::MouseMove)
            HoverAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave)
            EndHover();
    }
    return QWidget::eventFilter(watched, event);
}

void CChartWindow::HoverAt(const QPoint& viewportPos) {
    const std::optional<PointHit> hit = NearestPointAt(viewportPos);
    const QString text = hit ? PointTextOf(hit->series, hit->index) : QString();
    if (text.isEmpty()) return EndHover();
    // Leaves a tooltip in place while the pointer moves around the same point. Qt also takes
    // tooltips down by itself, hence the test that it is still visible; if not, it is shown again.
    if (text == hoverText_ && QToolTip::isVisible()) return;
    hoverText_ = text;
    QToolTip::showText(view_->viewport()->mapToGlobal(viewportPos), text, view_->viewport());
}

void CChartWindow::EndHover() {
    // The tooltip is shared by the whole application, so it is hidden only if this window brought
    // one up.
    if (hoverText_.isEmpty()) return;
    hoverText_.clear();
    QToolTip::hideText();
}

// The file is read into a local comparison and takes the old one's place only after both the
// reading and the check succeed; a bad file leaves the present overlay standing.
FileResult CChartWindow::CompareWith(const std::filesystem::path& path) {
    Comparison comparison;
    FileResult result = ReadParamFile(path, comparison.contents);
    if (result.ok) result = CheckParamFile(path, comparison.contents);
    if (!result.ok) return result;
    comparison.name = path.filename().string();
    compare_ = std::move(comparison);
    clearCompareButton_->setEnabled(true);
    RebuildSeries();
    return {};
}

// An empty source disables the button again. Nothing is redrawn here; the source is first asked
// when RebuildSeries next runs with the line switched on.
void CChartWindow::SetLineStats(LineStatsSource source) {
    lineStats_ = std::move(source);
    lineButton_->setEnabled(static_cast<bool>(lineStats_));
}

// Runs on a rebuild, not on a refill, so Redraw keeps the figures fetched last. Each way out sets
// lineNote_, and line_ is left empty on failure.
bool CChartWindow::LoadLine() {
    line_.clear();
    const std::string band = CalibTable(table_).bands[band_].name;
    const QString shown = QString::fromUtf8(TableName(table_)) + QLatin1Char(' ') + Text(band);
    if (!lineStats_) {
        lineNote_ = QStringLiteral("No records to compare with.");
        return false;
    }
    // The source may throw when the records cannot be had. Caught here, the failure becomes a note
    // and the rebuild goes on to draw the other curves; line_ stays as cleared above.
    try {
        line_ = lineStats_(table_, band);
    } catch (const std::exception& failure) {
        lineNote_ = QStringLiteral("No line to compare with: ") + Text(failure.what());
        return false;
    }
    std::size_t radios = 0;
    // Points may have been written by different numbers of radios, so the largest is told: 3, 5
    // and 4 give 5.
    for (const PointFieldStats& stats : line_) radios = std::max(radios, stats.radios);
    if (radios == 0) {
        // Entries that stand for no radio are dropped, so an empty line_ is the one test for
        // having nothing to draw.
        line_.clear();
        lineNote_ = QStringLiteral("The line's records hold no write to a radio of ") + shown +
                    QLatin1Char('.');
        return false;
    }
    lineNote_ = radios == 1 ? QStringLiteral("drawn from 1 radio")
                            : QStringLiteral("drawn from %1 radios").arg(radios);
    return true;
}

// lineShown_ is set first because RebuildSeries reads it to decide on the fetch. It stays on even
// when nothing was found, so choosing another band or table tries again.
bool CChartWindow::CompareWithLine(bool on) {
    lineShown_ = on;
    if (lineButton_->isChecked() != on) lineButton_->setChecked(on);
    RebuildSeries();
    return on && !line_.empty();
}

// Needs a rebuild rather than a refill, since the dotted series themselves have to go.
void CChartWindow::ClearComparison() {
    compare_.reset();
    clearCompareButton_->setEnabled(false);
    RebuildSeries();
}

FileResult CChartWindow::SaveChart(const std::filesystem::path& path) {
    // The view alone, as it is drawn: no buttons in the picture.
    return SaveWidgetPicture(*view_, {view_}, windowTitle(), path);
}

FileResult CChartWindow::SaveTableCsv(const std::filesystem::path& path) {
    const TableId tables[]{table_};
    // Written from the buffers and not from plot_, which holds only the band on show.
    const std::string csv =
        TableCsv(tables, {data_.FreqBlock, data_.ParamImage}, data_.DefaultImage);
    return WriteFileBytes(path, QByteArray::fromStdString(csv));
}

void CChartWindow::Report(const std::filesystem::path& path, const FileResult& result) {
    // Success is silent, and so is a failure when no message presenter was supplied.
    if (result.ok || !presenters_.showMessage) return;
    presenters_.showMessage(this, QString::fromUtf8(kProgramTitle),
                            Text(path.string() + ": " + result.message));
}

// Without a file presenter the button does nothing, and without a chosen path nothing is loaded or
// reported; the two save handlers below work the same way.
void CChartWindow::ChooseComparison() {
    if (!presenters_.chooseFile) return;
    const auto path =
        presenters_.chooseFile(this, {FileDialogRequest::Kind::Open, dataFolder_, QString(),
                                      QString::fromUtf8(kParamFilter), QStringLiteral("dat")});
    if (path) Report(*path, CompareWith(*path));
}

void CChartWindow::ChooseChartFile() {
    if (!presenters_.chooseFile) return;
    const auto path =
        presenters_.chooseFile(this, {FileDialogRequest::Kind::Save, dataFolder_,
                                      FileStem(table_, &CalibTable(table_).bands[band_]),
                                      QString::fromUtf8(kChartImageFilter), QStringLiteral("png")});
    if (path) Report(*path, SaveChart(*path));
}

// The suggested name leaves the band out, because the CSV holds the whole table, whereas a saved
// chart shows one band.
void CChartWindow::ChooseCsvFile() {
    if (!presenters_.chooseFile) return;
    const auto path = presenters_.chooseFile(
        this, {FileDialogRequest::Kind::Save, dataFolder_, FileStem(table_, nullptr),
               QString::fromUtf8(kChartCsvFilter), QStringLiteral("csv")});
    if (path) Report(*path, SaveTableCsv(*path));
}

}  // namespace dp
