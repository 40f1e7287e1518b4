// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAlignReceiverDlg.h"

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
#include <cstdio>

#include "align/AlignProgress.h"
#include "align/BenchInstruments.h"
#include "align/ReceiverAlignment.h"
#include "app/AlignDialogParts.h"
#include "app/WorkerLinkUi.h"
#include "data/BandPlan.h"
#include "link/Radio.h"
#include "ops/Alignments.h"
#include "records/RecordSets.h"

namespace dp {
namespace {

constexpr const char* kIniSection = "Align";
constexpr const char* kIniPlanKey = "Plan";  // the plan file Align > Power... uses too
constexpr int kFieldBytes = 2;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::optional<std::uint16_t> ReceiverValueAddress(const AlignRow& row) {
    for (const TableId id : kReceiverTables) {
        if (row.table != TableName(id)) continue;
        const BandTable& table = CalibTable(id);
        int field = 0;
        if (id == TableId::Sql)
            field = static_cast<int>(std::find(kSqlFields.begin(), kSqlFields.end(), row.field) -
                                     kSqlFields.begin());
        else if (id == TableId::Rssi)
            field = static_cast<int>(std::find(kRssiFields.begin(), kRssiFields.end(), row.field) -
                                     kRssiFields.begin());
        if (field * kFieldBytes >= table.entrySize) return std::nullopt;
        for (std::size_t band = 0; band < table.bands.size(); ++band)
            if (row.band == table.bands[band].name && row.point >= 1 &&
                row.point <= table.counts[band])
                return static_cast<std::uint16_t>(table.imageBases[band] +
                                                  table.entrySize * (row.point - 1) +
                                                  kFieldBytes * field);
    }
    return std::nullopt;
}

// The run's progress, from the worker to the dialog on the user-interface thread.
class CAlignReceiverDlg::Progress : public AlignProgress {
public:
    Progress(CAlignReceiverDlg& dialog, TaskContext& context)
        : dialog_(dialog), context_(context) {}

    void PointStarted(const AlignPoint& point, int done, int total) override {
        (void)point;
        context_.Post([this, done, total] { dialog_.ShowPoint(done, total); });
    }
    void Reading(const AlignPoint& point, const std::string& field, double target,
                 std::uint32_t value, double reading) override {
        (void)target;
        char text[160];
        if (point.table == TableName(TableId::RxTuning))
            std::snprintf(text, sizeof text, "%s %s point %d: value 0x%03X, SINAD %.2f dB",
                          point.table.c_str(), point.band.c_str(), point.point, value, reading);
        else
            std::snprintf(text, sizeof text, "%s %s point %d, %s: reading 0x%04X",
                          point.table.c_str(), point.band.c_str(), point.point, field.c_str(),
                          value);
        const QString line = QString::fromUtf8(text);
        context_.Post([this, line] { dialog_.w_.current->setText(line); });
    }
    void ValueFound(const AlignRow& row) override {
        context_.Post([this, row] { dialog_.ShowValueFound(row); });
    }

private:
    CAlignReceiverDlg& dialog_;
    TaskContext& context_;
};

CAlignReceiverDlg::CAlignReceiverDlg(AlignReceiverHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), task_(this) {
    setWindowTitle(QStringLiteral("Align Receiver"));
    setObjectName(QStringLiteral("AlignReceiverDialog"));
    auto* layout = new QVBoxLayout(this);

    AddPlanRows(*this, *layout, w_);

    auto* choice = new QHBoxLayout;
    auto* tableBox = new QGroupBox(QStringLiteral("Tables"), this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    for (int i = 0; i < 3; ++i) {
        tables_[i] = new QCheckBox(QString::fromUtf8(TableName(kReceiverTables[i])), tableBox);
        tables_[i]->setChecked(true);
        tableLayout->addWidget(tables_[i]);
    }
    tableLayout->addStretch(1);
    choice->addWidget(tableBox);
    auto* bandBox = new QGroupBox(QStringLiteral("Bands"), this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bands_ = new QListWidget(bandBox);
    for (const Band& band : BandList11) {
        auto* item = new QListWidgetItem(QString::fromUtf8(band.name), bands_);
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
        if (host_.writeTables) host_.writeTables();
    });
    connect(w_.saveResults, &QPushButton::clicked, this, [this] { ChooseResultsFile(); });
    connect(w_.close, &QPushButton::clicked, this, [this] { close(); });
    SetRunning(false);

    if (auto remembered = host_.ini.Read(kIniSection, kIniPlanKey);
        remembered && !remembered->empty())
        SetPlanFile(*remembered);
}

CAlignReceiverDlg::~CAlignReceiverDlg() {
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
}

bool CAlignReceiverDlg::InPlan(TableId table) const {
    if (!plan_) return false;
    if (table == TableId::Sql) return plan_->sql.has_value();
    if (table == TableId::Rssi) return plan_->rssi.has_value();
    return plan_->rxTuning.has_value();
}

bool CAlignReceiverDlg::SetPlanFile(const std::filesystem::path& path) {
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
    if (!plan.sql && !plan.rssi && !plan.rxTuning) {
        plan_.reset();
        w_.status->setText(Text(path.string() + ": no receiver section (sql, rssi, rx_tuning)"));
        SetRunning(false);
        return false;
    }
    plan_ = std::move(plan);
    host_.ini.Write(kIniSection, kIniPlanKey, path.string());
    w_.instruments->clear();
    if (plan_->instruments.generator)
        w_.instruments->addItem(Text("generator: " + plan_->instruments.generator->url));
    if (plan_->instruments.audio)
        w_.instruments->addItem(Text("audio: " + plan_->instruments.audio->url));
    for (int i = 0; i < 3; ++i) tables_[i]->setChecked(InPlan(kReceiverTables[i]));
    w_.status->setText(QStringLiteral("Starts from the tables shown in the window."));
    SetRunning(false);
    return true;
}

void CAlignReceiverDlg::BrowsePlan() {
    if (auto path = ChoosePlanFile(host_.chooseFile, this, *w_.planEdit)) SetPlanFile(*path);
}

void CAlignReceiverDlg::ChooseResultsFile() {
    const auto path =
        ChooseResultsCsv(host_.chooseFile, this, QStringLiteral("receiver-results.csv"));
    if (!path) return;
    std::string error;
    if (!SaveResults(*path, error)) host_.windowUi.ShowMessage(error);
}

bool CAlignReceiverDlg::SaveResults(const std::filesystem::path& path, std::string& error) const {
    return SaveResultsCsv(path, rows_, error, kReceiverColumns);
}

void CAlignReceiverDlg::SetRunning(bool running) {
    w_.start->setEnabled(!running && plan_.has_value());
    w_.cancel->setEnabled(running);
    bands_->setEnabled(!running);
    for (int i = 0; i < 3; ++i) tables_[i]->setEnabled(!running && InPlan(kReceiverTables[i]));
    w_.write->setEnabled(!running && finished_ && !rows_.empty());
    w_.saveResults->setEnabled(!running && !rows_.empty());
}

bool CAlignReceiverDlg::Start() {
    if (task_.Running() || !plan_) return false;
    std::vector<TableId> tables;
    for (int i = 0; i < 3; ++i)
        if (tables_[i]->isChecked() && InPlan(kReceiverTables[i]))
            tables.push_back(kReceiverTables[i]);
    ReceiverSelection selection;
    for (int i = 0; i < bands_->count(); ++i)
        if (bands_->item(i)->checkState() == Qt::Checked)
            selection.bands.push_back(bands_->item(i)->text().toStdString());
    if (tables.empty() || selection.bands.empty()) {
        w_.status->setText(QStringLiteral("Tick at least one table and one band."));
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
        record_ = host_.records->New(ReceiverAlignCommand(tables), host_.link.PortName());
        record_->before = WindowOf(host_.data.ParamImage);
    }

    // The worker has a copy of the buffers to itself; each value found is put into the window's
    // buffers on this thread.
    auto buffers = std::make_shared<CalibData>(host_.data);
    const Plan plan = *plan_;
    const bool tuning = tables.front() == TableId::RxTuning;
    task_.Start([this, buffers, plan, tables, selection, tuning](TaskContext& context) {
        WorkerLinkUi ui(host_.windowUi, context, [](const char* step, int done, int total) {
            return TaskProgress{QString::fromUtf8(step), QStringLiteral("record"), done, total};
        });
        BenchInstruments bench;
        try {
            bench = ConnectInstruments(plan.instruments, {.generator = true, .audio = tuning},
                                       host_.link.Trace);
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
            AlignReceiverTables(radio, bench, plan, tables, selection, shown, stop_);
        context.Post([this, tables, runs = aligned.runs, rows = aligned.rows] {
            if (record_) record_->rows = rows;
            ShowEnd(tables, runs, {});
        });
    });
    return true;
}

void CAlignReceiverDlg::Cancel() {
    if (!task_.Running()) return;
    stop_.Request();
    task_.RequestStop();
    w_.status->setText(QStringLiteral("Stopping: the test mode is ended, the generator off..."));
}

void CAlignReceiverDlg::ShowPoint(int done, int total) {
    w_.bar->setRange(0, std::max(total, 1));
    w_.bar->setValue(done);
    w_.points->setText(QStringLiteral("Point %1 of %2").arg(std::min(done + 1, total)).arg(total));
    w_.time->setText(QStringLiteral("Elapsed %1").arg(DurationText(clock_.elapsed())));
}

void CAlignReceiverDlg::ShowValueFound(const AlignRow& row) {
    rows_.push_back(row);
    if (const std::optional<std::uint16_t> address = ReceiverValueAddress(row))
        WriteLE(host_.data.ParamImage, *address, kFieldBytes, row.newValue);
    if (row.Flagged())
        w_.flagged->addItem(Text(row.table + " " + row.band + " point " +
                                 std::to_string(row.point) + " " + row.field + ": " + row.flag));
    if (host_.buffersChanged) host_.buffersChanged();
}

void CAlignReceiverDlg::ShowEnd(const std::vector<TableId>& tables,
                                const std::vector<AlignRun>& runs, const QString& failure) {
    finished_ =
        !runs.empty() && runs.size() == tables.size() && runs.back().finished && failure.isEmpty();
    QString text = failure;
    for (std::size_t i = 0; i < runs.size() && i < tables.size(); ++i) {
        const AlignRun& run = runs[i];
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += Text(SummaryLine(run.summary, TableName(tables[i]),
                                 tables[i] == TableId::RxTuning ? "point" : "field"));
        if (!run.failure.empty())
            text += Text("\nStopped: " + run.failure + "; nothing was written to the radio.");
        else if (run.stopped)
            text += QStringLiteral("\nCancelled; nothing was written to the radio.");
    }
    if (finished_) {
        w_.bar->setValue(w_.bar->maximum());
        text += QStringLiteral("\nWrite stores the receiver's tables in the radio.");
    }
    if (failure.isEmpty()) {
        const AlignRun* last = runs.empty() ? nullptr : &runs.back();
        text += KeepRecord(last ? last->failure : std::string(), last && last->stopped);
    }
    w_.status->setText(text);
    SetRunning(false);
    emit RunEnded();
}

QString CAlignReceiverDlg::KeepRecord(const std::string& failure, bool stopped) {
    return KeepAlignRecord(host_.records, host_.data.ParamImage, record_, failure, stopped);
}

std::string ReceiverAlignCommand(const std::vector<TableId>& tables) {
    if (tables.size() != 1) return "align receiver";
    switch (tables.front()) {
        case TableId::Sql: return "align sql";
        case TableId::Rssi: return "align rssi";
        case TableId::RxTuning: return "align rx-tuning";
        default: return "align receiver";
    }
}

void CAlignReceiverDlg::reject() {
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
    QDialog::reject();
}

void CAlignReceiverDlg::closeEvent(QCloseEvent* event) {
    if (task_.Running()) {
        Cancel();
        task_.WaitForEnd();
    }
    QDialog::closeEvent(event);
}

}  // namespace dp
