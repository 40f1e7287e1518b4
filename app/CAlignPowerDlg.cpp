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
#include "app/AlignDialogParts.h"
#include "app/WorkerLinkUi.h"
#include "data/TableMap.h"
#include "link/Radio.h"
#include "ops/Alignments.h"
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

    AddPlanRows(*this, *layout, w_);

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

    AddRunRows(*this, *layout, QStringLiteral("Flagged levels:"), QStringLiteral("Write Power"),
               w_);
    resize(560, 620);

    connect(w_.browse, &QPushButton::clicked, this, [this] { BrowsePlan(); });
    connect(w_.start, &QPushButton::clicked, this, [this] { Start(); });
    connect(w_.cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(w_.write, &QPushButton::clicked, this, [this] {
        if (host_.writePower) host_.writePower();
    });
    connect(w_.saveResults, &QPushButton::clicked, this, [this] { ChooseResultsFile(); });
    connect(w_.close, &QPushButton::clicked, this, [this] { close(); });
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

bool CAlignPowerDlg::SetPlanFile(const std::filesystem::path& path) {
    w_.planEdit->setText(QString::fromStdString(path.string()));
    Plan plan;
    std::string error;
    if (!LoadPlan(path, plan, error)) {
        plan_.reset();
        w_.instruments->clear();
        w_.status->setText(Text(error));
        SetRunning(false);
        return false;
    }
    if (!plan.power) {
        plan_.reset();
        w_.status->setText(
            Text(path.string() + ": power: missing (the targets of the Power table)"));
        SetRunning(false);
        return false;
    }
    plan_ = std::move(plan);
    host_.ini.Write(kIniSection, kIniPlanKey, path.string());
    w_.status->setText(QStringLiteral("Starts from the Power table shown in the window."));
    ShowPlanInstruments();
    SetRunning(false);
    return true;
}

void CAlignPowerDlg::ShowPlanInstruments() {
    w_.instruments->clear();
    if (!plan_) return;
    const InstrumentsPlan& bench = plan_->instruments;
    if (bench.meter) w_.instruments->addItem(Text("meter: " + bench.meter->url));
    if (bench.generator) w_.instruments->addItem(Text("generator: " + bench.generator->url));
}

void CAlignPowerDlg::BrowsePlan() {
    if (auto path = ChoosePlanFile(host_.chooseFile, this, *w_.planEdit)) SetPlanFile(*path);
}

void CAlignPowerDlg::ChooseResultsFile() {
    const auto path = ChooseResultsCsv(host_.chooseFile, this, QStringLiteral("power-results.csv"));
    if (!path) return;
    std::string error;
    if (!SaveResults(*path, error)) host_.windowUi.ShowMessage(error);
}

bool CAlignPowerDlg::SaveResults(const std::filesystem::path& path, std::string& error) const {
    return SaveResultsCsv(path, rows_, error);
}

void CAlignPowerDlg::SetRunning(bool running) {
    w_.start->setEnabled(!running && plan_.has_value());
    w_.cancel->setEnabled(running);
    bands_->setEnabled(!running);
    for (QCheckBox* level : levels_) level->setEnabled(!running);
    w_.write->setEnabled(!running && finished_ && !rows_.empty());
    w_.saveResults->setEnabled(!running && !rows_.empty());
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
        w_.status->setText(QStringLiteral("Tick at least one band and one level."));
        return false;
    }
    rows_.clear();
    w_.flagged->clear();
    finished_ = false;
    stop_.Reset();
    w_.current->clear();
    w_.time->clear();
    w_.status->setText(QStringLiteral("Connecting the instruments..."));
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
            w_.instruments->clear();
            for (const std::string& name : names) w_.instruments->addItem(Text(name));
            w_.status->setText(QStringLiteral("Aligning..."));
        });
        Radio radio{*buffers, host_.link, ui};
        Progress shown(*this, context);
        const AlignmentResult aligned =
            AlignPowerTable(radio, bench, plan, selection, shown, stop_);
        context.Post([this, run = aligned.runs.front(), rows = aligned.rows] {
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
    w_.status->setText(QStringLiteral("Stopping: the radio is let go..."));
}

void CAlignPowerDlg::ShowPoint(int done, int total) {
    w_.bar->setRange(0, std::max(total, 1));
    w_.bar->setValue(done);
    w_.points->setText(QStringLiteral("Point %1 of %2").arg(std::min(done + 1, total)).arg(total));
    const qint64 elapsed = clock_.elapsed();
    QString text = QStringLiteral("Elapsed %1").arg(DurationText(elapsed));
    if (done > 0)
        text += QStringLiteral(", about %1 left")
                    .arg(DurationText(elapsed * (total - done) / std::max(done, 1)));
    w_.time->setText(text);
}

void CAlignPowerDlg::ShowReading(const QString& text) { w_.current->setText(text); }

void CAlignPowerDlg::ShowLevelFound(const AlignRow& row, std::uint16_t address) {
    rows_.push_back(row);
    host_.data.ParamImage[address] = static_cast<std::uint8_t>(row.newValue);
    if (row.Flagged())
        w_.flagged->addItem(Text(row.band + " point " + std::to_string(row.point) + " " +
                                 row.field + ": " + row.flag));
    if (host_.buffersChanged) host_.buffersChanged();
}

void CAlignPowerDlg::ShowEnd(const AlignRun& run, const QString& failure) {
    finished_ = run.finished;
    w_.bar->setValue(run.finished ? w_.bar->maximum() : w_.bar->value());
    w_.time->setText(QStringLiteral("Elapsed %1").arg(DurationText(clock_.elapsed())));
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
    w_.status->setText(text);
    SetRunning(false);
    emit RunEnded();
}

QString CAlignPowerDlg::KeepRecord(const std::string& failure, bool stopped) {
    return KeepAlignRecord(host_.records, host_.data.ParamImage, record_, failure, stopped);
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
