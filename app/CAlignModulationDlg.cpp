// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAlignModulationDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "align/AlignProgress.h"
#include "align/BenchInstruments.h"
#include "align/ModulationAlignment.h"
#include "align/PlanReader.h"
#include "app/AlignDialogParts.h"
#include "app/WorkerLinkUi.h"
#include "link/Radio.h"
#include "ops/Alignments.h"
#include "records/RecordSets.h"

namespace dp {
namespace {

constexpr const char* kIniSection = "Align";
constexpr const char* kIniPlanKey = "Plan";  // the plan file of the other Align dialogs too

QString Text(const std::string& text) { return QString::fromStdString(text); }

bool Contains(const std::vector<TableId>& tables, TableId table) {
    return std::find(tables.begin(), tables.end(), table) != tables.end();
}

}  // namespace

std::string ModulationAlignCommand(const std::vector<TableId>& tables) {
    if (tables.size() != 1) return "align modulation";
    switch (tables.front()) {
        case TableId::TxMod: return "align tx-mod";
        case TableId::ToneMod: return "align tone-mod";
        case TableId::SignalMod: return "align signal-mod";
        case TableId::RxTest: return "align rx-test";
        default: return "align modulation";
    }
}

// The run's progress, from the worker to the dialog on the user-interface thread.
class CAlignModulationDlg::Progress : public AlignProgress {
public:
    Progress(CAlignModulationDlg& dialog, TaskContext& context)
        : dialog_(dialog), context_(context) {}

    void PointStarted(const AlignPoint& point, int done, int total) override {
        (void)point;
        context_.Post([this, done, total] { dialog_.ShowPoint(done, total); });
    }
    void Reading(const AlignPoint& point, const std::string& field, double target,
                 std::uint32_t value, double reading) override {
        const bool af = point.table == TableName(TableId::RxTest);
        char text[160];
        std::snprintf(text, sizeof text, "%s %s point %d, %s: value 0x%04X, %.3f %s (target %.3f)",
                      point.table.c_str(), point.band.c_str(), point.point, field.c_str(), value,
                      reading, af ? "mV" : "kHz", target);
        const QString line = QString::fromUtf8(text);
        context_.Post([this, line] { dialog_.w_.current->setText(line); });
    }
    void ValueFound(const AlignRow& row) override {
        context_.Post([this, row] { dialog_.ShowValueFound(row); });
    }
    void Resting(std::chrono::milliseconds rest) override {
        const QString line =
            QStringLiteral("Released to rest %1 s").arg(rest.count() / 1000.0, 0, 'f', 1);
        context_.Post([this, line] { dialog_.w_.current->setText(line); });
    }

private:
    CAlignModulationDlg& dialog_;
    TaskContext& context_;
};

CAlignModulationDlg::CAlignModulationDlg(AlignModulationHost host, std::vector<TableId> tables,
                                         QWidget* parent)
    : QDialog(parent), host_(std::move(host)), tables_(std::move(tables)), task_(this) {
    const bool receiver = tables_.size() == 1 && tables_.front() == TableId::RxTest;
    setWindowTitle(receiver ? QStringLiteral("Align Receiver Audio")
                            : QStringLiteral("Align Modulation"));
    setObjectName(receiver ? QStringLiteral("AlignReceiverAudioDialog")
                           : QStringLiteral("AlignModulationDialog"));
    auto* layout = new QVBoxLayout(this);

    AddPlanRows(*this, *layout, w_);

    auto* choice = new QHBoxLayout;
    auto* tableBox = new QGroupBox(QStringLiteral("Tables"), this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    for (const TableId table : tables_) {
        auto* box = new QCheckBox(QString::fromUtf8(TableName(table)), tableBox);
        box->setChecked(true);
        tableLayout->addWidget(box);
        tableBoxes_.push_back(box);
    }
    tableLayout->addStretch(1);
    choice->addWidget(tableBox);
    auto* bandBox = new QGroupBox(QStringLiteral("Bands"), this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bands_ = new QListWidget(bandBox);
    // Every band that one of the tables has points in, in band-list order.
    const BandTable& first = CalibTable(tables_.front());
    for (std::size_t band = 0; band < first.bands.size(); ++band) {
        bool any = false;
        for (const TableId table : tables_) any |= CalibTable(table).counts[band] > 0;
        if (!any) continue;
        auto* item = new QListWidgetItem(QString::fromUtf8(first.bands[band].name), bands_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    bandLayout->addWidget(bands_);
    choice->addWidget(bandBox);
    layout->addLayout(choice);

    AddRunRows(*this, *layout, QStringLiteral("Flagged values:"), QStringLiteral("Write"), w_);
    resize(560, 640);

    connect(w_.browse, &QPushButton::clicked, this, [this] { BrowsePlan(); });
    connect(w_.start, &QPushButton::clicked, this, [this] { Start(); });
    connect(w_.cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(w_.write, &QPushButton::clicked, this, [this] {
        if (KeepOldUnlessFlaggedWanted(host_.askYesNo, this, rows_, host_.data.ParamImage) &&
            host_.buffersChanged)
            host_.buffersChanged();
        if (host_.writeTables) host_.writeTables(aligned_);
    });
    connect(w_.saveResults, &QPushButton::clicked, this, [this] { ChooseResultsFile(); });
    connect(w_.close, &QPushButton::clicked, this, [this] { close(); });
    SetRunning(false);

    if (auto remembered = host_.ini.Read(kIniSection, kIniPlanKey);
        remembered && !remembered->empty())
        SetPlanFile(*remembered);
}

CAlignModulationDlg::~CAlignModulationDlg() {
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
}

bool CAlignModulationDlg::InPlan(TableId table) const {
    if (!plan_) return false;
    switch (table) {
        case TableId::TxMod: return plan_->txMod.has_value();
        case TableId::ToneMod: return plan_->toneMod.has_value();
        case TableId::SignalMod: return plan_->signalMod.has_value();
        case TableId::RxTest: return plan_->rxTest.has_value();
        default: return false;
    }
}

bool CAlignModulationDlg::SetPlanFile(const std::filesystem::path& path) {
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
    plan_ = std::move(plan);
    if (std::none_of(tables_.begin(), tables_.end(), [this](TableId t) { return InPlan(t); })) {
        std::string names;
        for (const TableId table : tables_)
            names += (names.empty() ? "" : ", ") + std::string(TableName(table));
        plan_.reset();
        w_.instruments->clear();
        w_.status->setText(Text(path.string() + ": no section for " + names));
        SetRunning(false);
        return false;
    }
    host_.ini.Write(kIniSection, kIniPlanKey, path.string());
    w_.instruments->clear();
    if (plan_->instruments.audio)
        w_.instruments->addItem(Text("audio: " + plan_->instruments.audio->url));
    if (plan_->instruments.generator)
        w_.instruments->addItem(Text("generator: " + plan_->instruments.generator->url));
    for (std::size_t i = 0; i < tables_.size(); ++i) tableBoxes_[i]->setChecked(InPlan(tables_[i]));
    w_.status->setText(QStringLiteral("Starts from the tables shown in the window."));
    SetRunning(false);
    return true;
}

void CAlignModulationDlg::BrowsePlan() {
    if (auto path = ChoosePlanFile(host_.chooseFile, this, *w_.planEdit)) SetPlanFile(*path);
}

void CAlignModulationDlg::ChooseResultsFile() {
    const auto path =
        ChooseResultsCsv(host_.chooseFile, this, QStringLiteral("modulation-results.csv"));
    if (!path) return;
    std::string error;
    if (!SaveResults(*path, error)) host_.windowUi.ShowMessage(error);
}

bool CAlignModulationDlg::SaveResults(const std::filesystem::path& path, std::string& error) const {
    return SaveResultsCsv(path, rows_, error, ModulationColumns(tables_.front()));
}

void CAlignModulationDlg::SetRunning(bool running) {
    w_.start->setEnabled(!running && plan_.has_value());
    w_.cancel->setEnabled(running);
    bands_->setEnabled(!running);
    for (std::size_t i = 0; i < tables_.size(); ++i)
        tableBoxes_[i]->setEnabled(!running && InPlan(tables_[i]));
    w_.write->setEnabled(!running && finished_ && !rows_.empty());
    w_.saveResults->setEnabled(!running && !rows_.empty());
}

bool CAlignModulationDlg::Start() {
    if (task_.Running() || !plan_) return false;
    std::vector<TableId> tables;
    for (std::size_t i = 0; i < tables_.size(); ++i)
        if (tableBoxes_[i]->isChecked() && InPlan(tables_[i])) tables.push_back(tables_[i]);
    ModulationSelection selection;
    for (int i = 0; i < bands_->count(); ++i)
        if (bands_->item(i)->checkState() == Qt::Checked)
            selection.bands.push_back(bands_->item(i)->text().toStdString());
    if (tables.empty() || selection.bands.empty()) {
        w_.status->setText(QStringLiteral("Tick at least one table and one band."));
        return false;
    }
    rows_.clear();
    aligned_.clear();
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
        record_ = host_.records->New(ModulationAlignCommand(tables), host_.link.PortName());
        record_->before = WindowOf(host_.data.ParamImage);
    }

    // The worker has a copy of the buffers to itself; each value found is put into the window's
    // buffers on this thread.
    auto buffers = std::make_shared<CalibData>(host_.data);
    const Plan plan = *plan_;
    task_.Start([this, buffers, plan, tables, selection](TaskContext& context) {
        WorkerLinkUi ui(host_.windowUi, context, [](const char* step, int done, int total) {
            return TaskProgress{QString::fromUtf8(step), QStringLiteral("record"), done, total};
        });
        BenchInstruments bench;
        try {
            bench = ConnectInstruments(plan.instruments, {.generator = true, .modulation = true},
                                       host_.link.Trace);
            if (Contains(tables, TableId::RxTest) && !bench.generator)
                throw PlanError("instruments.generator: missing (Rx Test feeds the radio FM)");
        } catch (const std::exception& failure) {
            const QString text = Text(std::string(failure.what()) + "; nothing was keyed");
            // The radio was not touched: no record.
            context.Post([this, text] {
                record_.reset();
                ShowEnd({}, {}, text);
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
            AlignModulationTables(radio, bench, plan, tables, selection, shown, stop_);
        context.Post([this, tables, runs = aligned.runs, rows = aligned.rows] {
            if (record_) record_->rows = rows;
            ShowEnd(tables, runs, {});
        });
    });
    return true;
}

void CAlignModulationDlg::Cancel() {
    if (!task_.Running()) return;
    stop_.Request();
    task_.RequestStop();
    w_.status->setText(QStringLiteral("Stopping: the radio let go, the generators off..."));
}

void CAlignModulationDlg::ShowPoint(int done, int total) {
    w_.bar->setRange(0, std::max(total, 1));
    w_.bar->setValue(done);
    w_.points->setText(QStringLiteral("Point %1 of %2").arg(std::min(done + 1, total)).arg(total));
    w_.time->setText(QStringLiteral("Elapsed %1").arg(DurationText(clock_.elapsed())));
}

void CAlignModulationDlg::ShowValueFound(const AlignRow& row) {
    rows_.push_back(row);
    if (const std::optional<ModulationValueAt> at = ModulationValueAddress(row)) {
        WriteLE(host_.data.ParamImage, at->value, at->width, row.newValue);
        if (at->gain && row.newGain)
            host_.data.ParamImage[*at->gain] = static_cast<std::uint8_t>(*row.newGain);
    }
    if (row.Flagged())
        w_.flagged->addItem(Text(row.table + " " + row.band + " point " +
                                 std::to_string(row.point) + " " + row.field + ": " + row.flag));
    if (host_.buffersChanged) host_.buffersChanged();
}

void CAlignModulationDlg::ShowEnd(const std::vector<TableId>& tables,
                                  const std::vector<AlignRun>& runs, const QString& failure) {
    finished_ =
        !runs.empty() && runs.size() == tables.size() && runs.back().finished && failure.isEmpty();
    if (finished_) aligned_ = tables;
    QString text = failure;
    for (std::size_t i = 0; i < runs.size() && i < tables.size(); ++i) {
        const AlignRun& run = runs[i];
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += Text(SummaryLine(run.summary, TableName(tables[i]), "value"));
        if (!run.failure.empty())
            text += Text("\nStopped: " + run.failure + "; nothing was written to the radio.");
        else if (run.stopped)
            text += QStringLiteral("\nCancelled; nothing was written to the radio.");
    }
    if (finished_) {
        w_.bar->setValue(w_.bar->maximum());
        text += QStringLiteral("\nWrite stores the values found in the radio.");
    }
    if (failure.isEmpty()) {
        const AlignRun* last = runs.empty() ? nullptr : &runs.back();
        text += KeepAlignRecord(host_.records, host_.data.ParamImage, record_,
                                last ? last->failure : std::string(), last && last->stopped);
    }
    w_.status->setText(text);
    SetRunning(false);
    emit RunEnded();
}

void CAlignModulationDlg::reject() {
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
    QDialog::reject();
}

void CAlignModulationDlg::closeEvent(QCloseEvent* event) {
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
    QDialog::closeEvent(event);
}

}  // namespace dp
