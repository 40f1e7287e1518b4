// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAlignPowerDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "align/AlignProgress.h"
#include "align/BenchInstruments.h"
#include "align/PowerAlignment.h"
#include "align/RecordRows.h"
#include "app/WorkerLinkUi.h"
#include "data/TableMap.h"
#include "link/Radio.h"
#include "records/RecordSets.h"

namespace dp {
namespace {

constexpr const char* kIniSection = "Align";
constexpr const char* kIniPlanKey = "Plan";

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Image address of a Power level found, from its band, point and level.
std::optional<std::uint16_t> LevelAddress(const AlignRow& row) {
    const BandTable& table = CalibTable(TableId::Power);
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        if (row.band != table.bands[band].name) continue;
        for (std::size_t level = 0; level < kPowerLevels.size(); ++level)
            if (row.field == kPowerLevels[level])
                return static_cast<std::uint16_t>(table.imageBases[band] +
                                                  table.entrySize * (row.point - 1) + level);
    }
    return std::nullopt;
}

std::string Watts(double watts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f W", watts);
    return text;
}

}  // namespace

// The run's progress, from the worker to the dialog on the user-interface thread. What it posts
// names the dialog, not itself: it is gone by the time the last of it runs.
class CAlignPowerDlg::Progress : public AlignProgress {
public:
    Progress(CAlignPowerDlg& dialog, TaskContext& context) : dialog_(dialog), context_(context) {}

    void Planned(int points, int values) override {
        (void)values;
        context_.Post([dialog = &dialog_, points] { dialog->ShowPoint(0, points); });
    }
    void PointStarted(const AlignPoint& point, int done, int total) override {
        (void)point;
        context_.Post([dialog = &dialog_, done, total] { dialog->ShowPoint(done, total); });
    }
    void Reading(const AlignPoint& point, const std::string& field, double target,
                 std::uint32_t value, double reading) override {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", value);
        const QString text =
            Text(point.band + " point " + std::to_string(point.point) + ", " + field + ": target " +
                 Watts(target) + ", byte " + byte + ", last reading " + Watts(reading));
        context_.Post([dialog = &dialog_, text] { dialog->ShowReading(text); });
    }
    void ValueFound(const AlignRow& row) override {
        const std::optional<std::uint16_t> address = LevelAddress(row);
        if (!address) return;
        context_.Post([dialog = &dialog_, row, at = *address] { dialog->ShowLevelFound(row, at); });
    }
    void Resting(std::chrono::milliseconds rest) override {
        const QString text =
            QStringLiteral("Released to rest for %1").arg(DurationText(rest.count()));
        context_.Post([dialog = &dialog_, text] { dialog->ShowReading(text); });
    }

private:
    CAlignPowerDlg& dialog_;
    TaskContext& context_;
};

CAlignPowerDlg::CAlignPowerDlg(AlignPowerHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), task_(this) {
    setWindowTitle(QStringLiteral("Align Power"));
    setObjectName(QStringLiteral("AlignPowerDialog"));
    auto* layout = new QVBoxLayout(this);

    auto* planRow = new QHBoxLayout;
    planRow->addWidget(new QLabel(QStringLiteral("Plan file:"), this));
    planEdit_ = new QLineEdit(this);
    planEdit_->setReadOnly(true);
    planRow->addWidget(planEdit_, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    planRow->addWidget(browse);
    layout->addLayout(planRow);

    layout->addWidget(new QLabel(QStringLiteral("Instruments:"), this));
    instruments_ = new QListWidget(this);
    instruments_->setMaximumHeight(instruments_->fontMetrics().height() * 4);
    layout->addWidget(instruments_);

    auto* choice = new QHBoxLayout;
    auto* bandBox = new QGroupBox(QStringLiteral("Bands"), this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bands_ = new QListWidget(bandBox);
    const BandTable& table = CalibTable(TableId::Power);
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        if (table.counts[band] == 0) continue;
        auto* item = new QListWidgetItem(QString::fromUtf8(table.bands[band].name), bands_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    bandLayout->addWidget(bands_);
    choice->addWidget(bandBox);
    auto* levelBox = new QGroupBox(QStringLiteral("Levels"), this);
    auto* levelLayout = new QVBoxLayout(levelBox);
    for (std::size_t level = 0; level < kPowerLevels.size(); ++level) {
        levels_[level] = new QCheckBox(QString::fromUtf8(kPowerLevels[level]), levelBox);
        levels_[level]->setChecked(true);
        levelLayout->addWidget(levels_[level]);
    }
    levelLayout->addStretch(1);
    choice->addWidget(levelBox);
    layout->addLayout(choice);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1);
    bar_->setValue(0);
    layout->addWidget(bar_);
    points_ = new QLabel(this);
    time_ = new QLabel(this);
    current_ = new QLabel(this);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    for (QLabel* label : {points_, time_, current_, status_}) layout->addWidget(label);
    layout->addWidget(new QLabel(QStringLiteral("Flagged levels:"), this));
    flagged_ = new QListWidget(this);
    layout->addWidget(flagged_, 1);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(QStringLiteral("Start"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    writePower_ = new QPushButton(QStringLiteral("Write Power"), this);
    saveResults_ = new QPushButton(QStringLiteral("Save Results..."), this);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* button : {start_, cancel_, writePower_, saveResults_, close_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    resize(560, 620);

    connect(browse, &QPushButton::clicked, this, [this] { BrowsePlan(); });
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(writePower_, &QPushButton::clicked, this, [this] {
        if (host_.writePower) host_.writePower();
    });
    connect(saveResults_, &QPushButton::clicked, this, [this] { ChooseResultsFile(); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });
    SetRunning(false);

    if (auto remembered = host_.ini.Read(kIniSection, kIniPlanKey);
        remembered && !remembered->empty())
        SetPlanFile(*remembered);
}

CAlignPowerDlg::~CAlignPowerDlg() {
    // Nothing the worker posts may reach a dialog half destroyed.
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
}

QString CAlignPowerDlg::DurationText(qint64 ms) {
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

bool CAlignPowerDlg::SetPlanFile(const std::filesystem::path& path) {
    planEdit_->setText(QString::fromStdString(path.string()));
    Plan plan;
    std::string error;
    if (!LoadPlan(path, plan, error)) {
        plan_.reset();
        instruments_->clear();
        status_->setText(Text(error));
        SetRunning(false);
        return false;
    }
    if (!plan.power) {
        plan_.reset();
        status_->setText(Text(path.string() + ": power: missing (the targets of the Power table)"));
        SetRunning(false);
        return false;
    }
    plan_ = std::move(plan);
    host_.ini.Write(kIniSection, kIniPlanKey, path.string());
    status_->setText(QStringLiteral("Starts from the Power table shown in the window."));
    ShowPlanInstruments();
    SetRunning(false);
    return true;
}

void CAlignPowerDlg::ShowPlanInstruments() {
    instruments_->clear();
    if (!plan_) return;
    const InstrumentsPlan& bench = plan_->instruments;
    if (bench.meter) instruments_->addItem(Text("meter: " + bench.meter->url));
    if (bench.generator) instruments_->addItem(Text("generator: " + bench.generator->url));
}

void CAlignPowerDlg::BrowsePlan() {
    if (!host_.chooseFile) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.startFolder = std::filesystem::path(planEdit_->text().toStdString()).parent_path();
    request.filter = QStringLiteral("Plan Files (*.json);;All Files (*)");
    if (auto path = host_.chooseFile(this, request)) SetPlanFile(*path);
}

void CAlignPowerDlg::ChooseResultsFile() {
    if (!host_.chooseFile) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.defaultName = QStringLiteral("power-results.csv");
    request.filter = QStringLiteral("CSV Files (*.csv)");
    request.defaultSuffix = QStringLiteral("csv");
    const auto path = host_.chooseFile(this, request);
    if (!path) return;
    std::string error;
    if (!SaveResults(*path, error)) host_.windowUi.ShowMessage(error);
}

bool CAlignPowerDlg::SaveResults(const std::filesystem::path& path, std::string& error) const {
    return SaveResultsCsv(path, rows_, error);
}

void CAlignPowerDlg::SetRunning(bool running) {
    start_->setEnabled(!running && plan_.has_value());
    cancel_->setEnabled(running);
    bands_->setEnabled(!running);
    for (QCheckBox* level : levels_) level->setEnabled(!running);
    writePower_->setEnabled(!running && finished_ && !rows_.empty());
    saveResults_->setEnabled(!running && !rows_.empty());
}

bool CAlignPowerDlg::Start() {
    if (task_.Running() || !plan_) return false;
    PowerSelection selection;
    for (int i = 0; i < bands_->count(); ++i)
        if (bands_->item(i)->checkState() == Qt::Checked)
            selection.bands.push_back(bands_->item(i)->text().toStdString());
    for (std::size_t level = 0; level < kPowerLevels.size(); ++level)
        if (levels_[level]->isChecked()) selection.levels.push_back(kPowerLevels[level]);
    if (selection.bands.empty() || selection.levels.empty()) {
        status_->setText(QStringLiteral("Tick at least one band and one level."));
        return false;
    }
    rows_.clear();
    flagged_->clear();
    finished_ = false;
    stop_.Reset();
    current_->clear();
    time_->clear();
    status_->setText(QStringLiteral("Connecting the instruments..."));
    clock_.start();
    SetRunning(true);
    record_.reset();
    if (host_.records) {
        record_ = host_.records->New("align power", host_.link.PortName());
        record_->before = WindowOf(host_.data.ParamImage);
    }

    // The worker has a copy of the buffers to itself; each level found is put into the window's
    // buffers on this thread.
    auto buffers = std::make_shared<CalibData>(host_.data);
    const Plan plan = *plan_;
    task_.Start([this, buffers, plan, selection](TaskContext& context) {
        WorkerLinkUi ui(host_.windowUi, context, [](const char* step, int done, int total) {
            return TaskProgress{QString::fromUtf8(step), QStringLiteral("record"), done, total};
        });
        BenchInstruments bench;
        try {
            bench = ConnectInstruments(plan.instruments, {.meter = true, .generator = true},
                                       host_.link.Trace);
        } catch (const std::exception& failure) {
            const QString text = Text(std::string(failure.what()) + "; nothing was keyed");
            // The radio was not touched: no record.
            context.Post([this, text] {
                record_.reset();
                ShowEnd(AlignRun{}, text);
            });
            return;
        }
        const std::vector<std::string> names = bench.Describe();
        context.Post([this, names] {
            instruments_->clear();
            for (const std::string& name : names) instruments_->addItem(Text(name));
            status_->setText(QStringLiteral("Aligning..."));
        });
        Radio radio{*buffers, host_.link, ui};
        Progress shown(*this, context);
        ReadingsKept progress(shown);
        const AlignRun run = AlignPower(radio, *bench.meter, bench.generator.get(), *plan.power,
                                        *plan.instruments.meter, selection, progress, stop_);
        context.Post([this, run, rows = progress.Rows()] {
            if (record_) record_->rows = rows;
            ShowEnd(run, {});
        });
    });
    return true;
}

void CAlignPowerDlg::Cancel() {
    if (!task_.Running()) return;
    stop_.Request();
    task_.RequestStop();
    status_->setText(QStringLiteral("Stopping: the radio is let go..."));
}

void CAlignPowerDlg::ShowPoint(int done, int total) {
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(done);
    points_->setText(QStringLiteral("Point %1 of %2").arg(std::min(done + 1, total)).arg(total));
    const qint64 elapsed = clock_.elapsed();
    QString text = QStringLiteral("Elapsed %1").arg(DurationText(elapsed));
    if (done > 0)
        text += QStringLiteral(", about %1 left")
                    .arg(DurationText(elapsed * (total - done) / std::max(done, 1)));
    time_->setText(text);
}

void CAlignPowerDlg::ShowReading(const QString& text) { current_->setText(text); }

void CAlignPowerDlg::ShowLevelFound(const AlignRow& row, std::uint16_t address) {
    rows_.push_back(row);
    host_.data.ParamImage[address] = static_cast<std::uint8_t>(row.newValue);
    if (row.Flagged())
        flagged_->addItem(Text(row.band + " point " + std::to_string(row.point) + " " + row.field +
                               ": " + row.flag));
    if (host_.buffersChanged) host_.buffersChanged();
}

void CAlignPowerDlg::ShowEnd(const AlignRun& run, const QString& failure) {
    finished_ = run.finished;
    bar_->setValue(run.finished ? bar_->maximum() : bar_->value());
    time_->setText(QStringLiteral("Elapsed %1").arg(DurationText(clock_.elapsed())));
    QString text;
    if (!failure.isEmpty()) {
        text = failure;
    } else {
        text = Text(SummaryLine(run.summary));
        if (!run.failure.empty())
            text += Text("\nStopped: " + run.failure + "; nothing was written to the radio.");
        else if (run.stopped)
            text += QStringLiteral("\nCancelled; nothing was written to the radio.");
        else
            text += QStringLiteral("\nWrite Power writes the aligned table to the radio.");
        text += KeepRecord(run.failure, run.stopped);
    }
    status_->setText(text);
    SetRunning(false);
    emit RunEnded();
}

QString CAlignPowerDlg::KeepRecord(const std::string& failure, bool stopped) {
    if (!record_ || !host_.records) return {};
    WindowRecords::TakeAlignEnd(failure, stopped, host_.data.ParamImage, *record_);
    const std::optional<std::string> unkept = host_.records->Store(*record_);
    record_.reset();
    return unkept ? Text("\n" + *unkept) : QString();
}

void CAlignPowerDlg::reject() {
    // Escape and Close while a run goes on stop it first; the dialog goes once it has ended.
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
    QDialog::reject();
}

void CAlignPowerDlg::closeEvent(QCloseEvent* event) {
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
    QDialog::closeEvent(event);
}

}  // namespace dp
