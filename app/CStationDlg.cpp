// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CStationDlg.h"

#include <QCloseEvent>
#include <QFont>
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
#include <set>

#include "align/BenchInstruments.h"
#include "app/CAlignDlg.h"
#include "app/WorkerLinkUi.h"
#include "data/BandPlan.h"
#include "link/Radio.h"
#include "ops/StationReport.h"
#include "ops/StationSteps.h"
#include "report/StationReportDocument.h"
#include "res/Version.h"

namespace dp {
namespace {

// Runs the steps of a station plan on the linked radio from a worker thread and shows the
// progress, the verdict and a report. Start needs a loaded plan, loaded limits and a serial; it
// then opens a record and hands copies of the plan, the limits and the calibration buffers to
// task_. What the worker finds comes back through posted calls that update the widgets and
// host_.data. ShowEnd closes the run: it completes and stores the record, writes the report and
// clears the serial for the next radio. Closing the dialog during a run first cancels it and waits
// for the worker.
constexpr const char* kIniSection = "Station";
constexpr const char* kIniPlanKey = "Plan";
constexpr const char* kIniLimitsKey = "Limits";
constexpr const char* kIniOperatorKey = "Operator";

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Always three decimals, so 1.5 reads "1.500"; snprintf cuts the text to the buffer if a value is
// extremely large.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Every band name of the tables, each once, in the order of the band lists.
std::vector<std::string> AllBandNames() {
    // A name that occurs in both lists keeps its place from the first one; the second list only
    // adds the names not seen yet.
    std::vector<std::string> names;
    for (const BandList list : {BandList(BandList9), BandList(BandList11)})
        for (const Band& band : list)
            if (std::find(names.begin(), names.end(), band.name) == names.end())
                names.push_back(band.name);
    return names;
}

}  // namespace

// The run's progress, from the worker to the dialog on the user-interface thread. The window's
// buffers follow the worker's as each part starts and each value is found.
class CStationDlg::Progress : public StationProgress {
public:
    // Holds references only: the dialog, the task's context and the worker's own buffers, all of
    // which belong to others.
    Progress(CStationDlg& dialog, TaskContext& context, const CalibData& worker)
        : dialog_(dialog), context_(context), worker_(worker) {}

    // Called on the worker. The index counts from 0, and an empty step leaves the phase alone:
    // "align" with "power" gives "align power", without a step just "align".
    void PartStarted(const std::string& phase, const std::string& step, int index,
                     int count) override {
        phase_ = phase;
        const QString text = Text(phase + (step.empty() ? "" : " " + step));
        Follow();
        context_.Post([this, text, index, count] { dialog_.ShowPart(text, index, count); });
    }
    void PointStarted(const AlignPoint&, int done, int total) override {
        context_.Post([this, done, total] { dialog_.ShowPoint(done, total); });
    }
    // The line is put together on the worker and only the finished text is posted, so the
    // arguments need not outlive the call.
    void Reading(const AlignPoint& point, const std::string& field, double, std::uint32_t,
                 double reading) override {
        const QString line =
            Text(point.table + " " + point.band + " point " + std::to_string(point.point) + " " +
                 field + ": " + Number(reading));
        context_.Post([this, line] { dialog_.w_.current->setText(line); });
    }
    void ValueFound(const AlignRow&) override { Follow(); }

private:
    // The copy is made here, on the worker, because the run goes on changing worker_ while the
    // posted call waits its turn. Only the parameter image and the frequency block are carried
    // over during the run; the final post in Start replaces the whole of host_.data.
    void Follow() {
        auto copy = std::make_shared<CalibData>(worker_);
        context_.Post([this, copy] {
            dialog_.host_.data.ParamImage = copy->ParamImage;
            dialog_.host_.data.FreqBlock = copy->FreqBlock;
            if (dialog_.host_.buffersChanged) dialog_.host_.buffersChanged();
        });
    }

    CStationDlg& dialog_;
    TaskContext& context_;
    const CalibData& worker_;
    std::string phase_;
};

// Builds the widgets first, then connects them, and only then restores the remembered operator,
// plan and limits, because SetPlanFile and SetLimitsFile write into those widgets.
CStationDlg::CStationDlg(StationHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), task_(this) {
    setWindowTitle(QStringLiteral("Station Run"));
    setObjectName(QStringLiteral("StationDialog"));
    auto* layout = new QVBoxLayout(this);

    auto* who = new QHBoxLayout;
    who->addWidget(new QLabel(QStringLiteral("Serial:"), this));
    serial_ = new QLineEdit(this);
    QFont large = serial_->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    serial_->setFont(large);
    who->addWidget(serial_, 2);
    who->addWidget(new QLabel(QStringLiteral("Operator:"), this));
    operator_ = new QLineEdit(this);
    who->addWidget(operator_, 1);
    layout->addLayout(who);

    // AddFileRow returns the path field and hands back the Browse button through its last
    // argument.
    w_.planEdit = AddFileRow(*layout, QStringLiteral("Plan file:"), w_.browse);
    planOrigin_ = new QLabel(this);
    planOrigin_->setWordWrap(true);
    layout->addWidget(planOrigin_);
    layout->addWidget(new QLabel(QStringLiteral("Instruments:"), this));
    w_.instruments = new QListWidget(this);
    w_.instruments->setMaximumHeight(w_.instruments->fontMetrics().height() * 4);
    layout->addWidget(w_.instruments);
    limitsEdit_ = AddFileRow(*layout, QStringLiteral("Limits file:"), browseLimits_);

    auto* choice = new QHBoxLayout;
    auto* stepBox = new QGroupBox(QStringLiteral("Steps"), this);
    auto* stepLayout = new QVBoxLayout(stepBox);
    steps_ = new QListWidget(stepBox);
    for (const std::string& name : StationStepNames()) {
        auto* item = new QListWidgetItem(Text(name), steps_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Unticked and without a plan at first; SetPlanFile ticks the steps that the plan can
        // align.
        item->setCheckState(Qt::Unchecked);
    }
    stepLayout->addWidget(steps_);
    choice->addWidget(stepBox);
    auto* bandBox = new QGroupBox(QStringLiteral("Bands"), this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bands_ = new QListWidget(bandBox);
    for (const std::string& name : AllBandNames()) {
        auto* item = new QListWidgetItem(Text(name), bands_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // All bands start ticked, which Start reads as no restriction.
        item->setCheckState(Qt::Checked);
    }
    bandLayout->addWidget(bands_);
    choice->addWidget(bandBox);
    layout->addLayout(choice);

    verdict_ = new QLabel(this);
    verdict_->setAlignment(Qt::AlignCenter);
    QFont verdictFont = verdict_->font();
    verdictFont.setPointSizeF(verdictFont.pointSizeF() * 6);
    verdictFont.setBold(true);
    verdict_->setFont(verdictFont);
    layout->addWidget(verdict_);
    part_ = new QLabel(this);
    layout->addWidget(part_);
    overall_ = new QProgressBar(this);
    // One unit at value 0 shows an empty bar; a range of 0 to 0 would show a busy indicator
    // instead.
    overall_->setRange(0, 1);
    overall_->setValue(0);
    layout->addWidget(overall_);

    w_.bar = new QProgressBar(this);
    w_.bar->setRange(0, 1);
    w_.bar->setValue(0);
    layout->addWidget(w_.bar);
    w_.points = new QLabel(this);
    w_.time = new QLabel(this);
    w_.current = new QLabel(this);
    w_.status = new QLabel(this);
    w_.status->setWordWrap(true);
    for (QLabel* label : {w_.points, w_.time, w_.current, w_.status}) layout->addWidget(label);
    layout->addWidget(new QLabel(QStringLiteral("Failing and flagged values:"), this));
    w_.flagged = new QListWidget(this);
    layout->addWidget(w_.flagged, 1);
    auto* buttons = new QHBoxLayout;
    w_.start = new QPushButton(QStringLiteral("Start"), this);
    w_.cancel = new QPushButton(QStringLiteral("Cancel"), this);
    openReport_ = new QPushButton(QStringLiteral("Open Report"), this);
    w_.close = new QPushButton(QStringLiteral("Close"), this);
    // Enter belongs to the serial field: no button takes it.
    for (QPushButton* button : {w_.start, w_.cancel, openReport_, w_.close}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    resize(640, 760);

    connect(serial_, &QLineEdit::returnPressed, this, [this] { Start(); });
    connect(w_.browse, &QPushButton::clicked, this, [this] { BrowsePlan(); });
    connect(browseLimits_, &QPushButton::clicked, this, [this] { BrowseLimits(); });
    connect(w_.start, &QPushButton::clicked, this, [this] { Start(); });
    connect(w_.cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(openReport_, &QPushButton::clicked, this, [this] {
        if (host_.openReport && !reportPdf_.empty()) host_.openReport(reportPdf_);
    });
    connect(w_.close, &QPushButton::clicked, this, [this] { close(); });
    // Remembered as soon as the field is left, and again in Start, so the name survives even if no
    // run follows.
    connect(operator_, &QLineEdit::editingFinished, this, [this] {
        host_.ini.Write(kIniSection, kIniOperatorKey, operator_->text().toStdString());
    });

    if (auto remembered = host_.ini.Read(kIniSection, kIniOperatorKey))
        operator_->setText(Text(*remembered));
    if (auto start = ChooseStartingPlan(host_.ini.Read(kIniSection, kIniPlanKey), host_.dataFolder))
        SetPlanFile(start->file, start->origin);
    // An empty remembered path is skipped, as it would only put a read error in the status line.
    if (auto remembered = host_.ini.Read(kIniSection, kIniLimitsKey);
        remembered && !remembered->empty())
        SetLimitsFile(*remembered);
    // Needed when no file was remembered: neither setter has run then, and the buttons would keep
    // their initial state.
    SetRunning(false);
    serial_->setFocus();
}

// The worker uses this dialog, its host and stop_, so it must have ended before the members go.
CStationDlg::~CStationDlg() { StopAndWait(); }

// Ends a run without asking, unlike Cancel. Two stop signals are raised: stop_, which RunStation
// gets directly, and the task's own, which reaches the run through the request's safeguards.
void CStationDlg::StopAndWait() {
    if (!task_.Running()) return;
    stop_.Request();
    task_.RequestStop();
    task_.WaitForEnd();
}

// Shows the path even when the file does not load. A failed load also drops the plan held before,
// so Start stays off rather than running a plan other than the one named in the field.
bool CStationDlg::SetPlanFile(const std::filesystem::path& path, PlanOrigin origin) {
    w_.planEdit->setText(Text(path.string()));
    planOrigin_->setText(PlanOriginText(origin));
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
    // The example is where a station starts, not a plan of its own to come back to.
    if (origin != PlanOrigin::Example) host_.ini.Write(kIniSection, kIniPlanKey, path.string());
    // The addresses from the plan stand here until a run connects; Start then replaces them with
    // what the instruments report.
    w_.instruments->clear();
    if (plan_->instruments.meter)
        w_.instruments->addItem(Text("meter: " + plan_->instruments.meter->url));
    if (plan_->instruments.generator)
        w_.instruments->addItem(Text("generator: " + plan_->instruments.generator->url));
    if (plan_->instruments.audio)
        w_.instruments->addItem(Text("audio: " + plan_->instruments.audio->url));
    // The steps the plan can align, ticked; the others offered but not enabled.
    std::vector<StationStep> aligned;
    // With no names and no bands given, the plan itself decides which steps come back; these are
    // the ones to tick.
    ChooseStationSteps(*plan_, {}, {}, aligned);
    for (int i = 0; i < steps_->count(); ++i) {
        QListWidgetItem* item = steps_->item(i);
        const bool can = std::any_of(aligned.begin(), aligned.end(), [&](const StationStep& s) {
            return Text(s.name) == item->text();
        });
        item->setCheckState(can ? Qt::Checked : Qt::Unchecked);
        // A step that cannot be enabled is also unticked above, so Start, which collects by tick
        // alone, leaves it out.
        item->setFlags(can ? item->flags() | Qt::ItemIsEnabled
                           : item->flags() & ~Qt::ItemIsEnabled);
    }
    w_.status->setText(QStringLiteral("Type or scan the serial; Enter starts."));
    SetRunning(false);
    return true;
}

// The reader returns either the limits or a text saying what is wrong. On an error the old limits
// are dropped, so no radio is judged by limits other than the file shown. The path is remembered
// only after a good read.
bool CStationDlg::SetLimitsFile(const std::filesystem::path& path) {
    limitsEdit_->setText(Text(path.string()));
    auto read = ReadLimitsFile(path);
    if (auto* wrong = std::get_if<std::string>(&read)) {
        limits_.reset();
        w_.status->setText(Text(*wrong));
        SetRunning(false);
        return false;
    }
    limits_ = std::get<Limits>(std::move(read));
    host_.ini.Write(kIniSection, kIniLimitsKey, path.string());
    SetRunning(false);
    return true;
}

// The field is read-only: a path gets there through SetPlanFile or SetLimitsFile, which also load
// the file.
QLineEdit* CStationDlg::AddFileRow(QVBoxLayout& layout, const QString& label,
                                   QPushButton*& browse) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, this));
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    row->addWidget(edit, 1);
    browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setAutoDefault(false);
    row->addWidget(browse);
    layout.addLayout(row);
    return edit;
}

// Starts in the folder of the file now shown. Gives nullopt when the host supplies no file
// chooser, and the callers then leave everything as it is.
std::optional<std::filesystem::path> CStationDlg::ChooseJson(const QLineEdit& shown) {
    if (!host_.chooseFile) return std::nullopt;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.startFolder = std::filesystem::path(shown.text().toStdString()).parent_path();
    request.filter = QStringLiteral("JSON Files (*.json);;All Files (*)");
    return host_.chooseFile(this, request);
}

void CStationDlg::BrowsePlan() {
    if (auto path = ChooseJson(*w_.planEdit)) SetPlanFile(*path);
}

void CStationDlg::BrowseLimits() {
    if (auto path = ChooseJson(*limitsEdit_)) SetLimitsFile(*path);
}

// The one place that decides which controls are on. It is called outside runs as well, whenever
// the plan, the limits or the report changes, since Start needs both files and Open Report needs a
// written PDF. The operator field stays editable during a run.
void CStationDlg::SetRunning(bool running) {
    w_.start->setEnabled(!running && plan_.has_value() && limits_.has_value());
    w_.cancel->setEnabled(running);
    w_.browse->setEnabled(!running);
    browseLimits_->setEnabled(!running);
    steps_->setEnabled(!running);
    bands_->setEnabled(!running);
    serial_->setReadOnly(running);
    openReport_->setEnabled(!running && !reportPdf_.empty());
}

// Checks everything first and touches the last run's result only when the new one is certain to
// begin. Returns false, with the reason in the status line unless a run is already going; true
// means that the worker has been started, not that it succeeded.
bool CStationDlg::Start() {
    // Enter in the serial field comes here directly, so the state of the Start button alone does
    // not keep a second run out.
    if (task_.Running()) return false;
    const std::string serial = serial_->text().trimmed().toStdString();
    if (!plan_ || !limits_) {
        w_.status->setText(QStringLiteral("Choose the plan and the limits file first."));
        return false;
    }
    if (serial.empty()) {
        w_.status->setText(QStringLiteral("Type or scan the radio's serial first."));
        serial_->setFocus();
        return false;
    }
    // The limits file is read again: the one that judges this radio is the one on disk now.
    if (!SetLimitsFile(limitsEdit_->text().toStdString())) return false;
    std::vector<std::string> names;
    for (int i = 0; i < steps_->count(); ++i)
        if (steps_->item(i)->checkState() == Qt::Checked)
            names.push_back(steps_->item(i)->text().toStdString());
    std::vector<std::string> bands;
    for (int i = 0; i < bands_->count(); ++i)
        if (bands_->item(i)->checkState() == Qt::Checked)
            bands.push_back(bands_->item(i)->text().toStdString());
    if (names.empty() || bands.empty()) {
        w_.status->setText(QStringLiteral("Tick at least one step and one band."));
        return false;
    }
    // Every band ticked: every band of every step.
    if (static_cast<int>(bands.size()) == bands_->count()) bands.clear();
    std::vector<StationStep> steps;
    // Returns a text when the choice does not fit the plan; otherwise steps holds what is to be
    // run.
    if (auto wrong = ChooseStationSteps(*plan_, names, bands, steps)) {
        w_.status->setText(Text(*wrong));
        return false;
    }

    // From here on the run goes ahead. Until this point the verdict and report of the previous
    // radio were left in place.
    result_.reset();
    reportPdf_.clear();
    w_.flagged->clear();
    verdict_->clear();
    verdict_->setStyleSheet({});
    w_.current->clear();
    w_.time->clear();
    w_.status->setText(QStringLiteral("Connecting the instruments..."));
    // A cancel of the previous run would otherwise still be set and stop this one.
    stop_.Reset();
    clock_.start();
    partIndex_ = 0;
    // Keeps the division in ShowPoint valid before the first part has been announced.
    partCount_ = 1;
    host_.ini.Write(kIniSection, kIniOperatorKey, operator_->text().toStdString());
    // Without a record store a bare record is still made, because the report takes its serial and
    // time from it; ShowEnd then simply does not store it.
    if (host_.records) {
        record_ = host_.records->New("station", host_.link.PortName());
    } else {
        record_.emplace();
        record_->command = "station";
        record_->port = host_.link.PortName();
    }
    record_->serial = serial;
    if (!operator_->text().trimmed().isEmpty())
        record_->operatorName = operator_->text().trimmed().toStdString();
    // Filled only where still empty, so values set by the store are kept. The report's file name
    // is built from this time.
    if (record_->timeUtc.empty()) record_->timeUtc = UtcNow();
    if (record_->programVersion.empty()) record_->programVersion = kProgramVersion;
    SetRunning(true);

    // The worker gets its own copies of the buffers, the plan and the limits, so the window can go
    // on reading host_.data while the run changes its copy.
    auto buffers = std::make_shared<CalibData>(host_.data);
    const Plan plan = *plan_;
    const Limits limits = *limits_;
    StationRequest request;
    request.steps = steps;
    request.write = true;
    request.safeguards.backupFolder = host_.backupFolder;
    // Runs on the worker thread. It is mutable because the request's pointers are filled in
    // inside, where they refer to the copies held by this function object.
    task_.Start([this, buffers, plan, limits, request](TaskContext& context) mutable {
        WorkerLinkUi ui(host_.windowUi, context, [](const char* step, int done, int total) {
            return TaskProgress{QString::fromUtf8(step), QStringLiteral("block"), done, total};
        });
        BenchInstruments bench;
        try {
            // The instruments are connected before the radio is used, so a failure here ends the
            // run with the radio untouched.
            bench =
                ConnectInstruments(plan.instruments, StationRoles(request.steps), host_.link.Trace);
        } catch (const std::exception& failure) {
            const QString text = Text(std::string(failure.what()) + "; nothing was keyed");
            context.Post([this, text] {
                record_.reset();  // the radio was not touched: no record
                // A non-empty failure text tells ShowEnd that there is no result to show.
                ShowEnd({}, {}, text);
            });
            return;
        }
        const std::vector<std::string> names = bench.Describe();
        context.Post([this, names] {
            w_.instruments->clear();
            for (const std::string& name : names) w_.instruments->addItem(Text(name));
        });
        // Set here and not in Start: pointers taken there would refer to Start's local variables,
        // which are gone once it returns.
        request.plan = &plan;
        request.limits = &limits;
        // The task's own stop signal; stop_ is passed to RunStation beside it.
        request.safeguards.stop = &context.StopRequest();
        Radio radio{*buffers, host_.link, ui};
        Progress progress(*this, context, *buffers);
        StationResult result = RunStation(radio, bench, request, progress, stop_);
        // A copy taken after the run has returned. It is posted however the run ended, so the
        // window shows the buffers as the run left them, even after a cancel.
        auto aligned = std::make_shared<CalibData>(*buffers);
        context.Post([this, result, names, aligned] {
            host_.data = *aligned;
            if (host_.buffersChanged) host_.buffersChanged();
            ShowEnd(result, names, {});
        });
    });
    return true;
}

// Asks first if the host can, then requests the stop and returns at once; the run ends later,
// through ShowEnd. False means that there was nothing to cancel or that the user chose to go on.
bool CStationDlg::Cancel() {
    if (!task_.Running()) return false;
    if (host_.confirm &&
        !host_.confirm(this, QStringLiteral("Cancel the station run? The radio is let go and "
                                            "nothing more is written to it.")))
        return false;
    if (!task_.Running()) return false;  // it ended while the question was open
    stop_.Request();
    task_.RequestStop();
    w_.status->setText(QStringLiteral("Stopping: the radio is let go, the generator off..."));
    return true;
}

// The index counts from 0: index 0 of 4 shows "Part 1 of 4" with the overall bar still empty. The
// count is held at 1 or more because ShowPoint divides by it.
void CStationDlg::ShowPart(const QString& text, int index, int count) {
    partIndex_ = index;
    partCount_ = std::max(count, 1);
    part_->setText(QStringLiteral("Part %1 of %2: %3").arg(index + 1).arg(count).arg(text));
    overall_->setRange(0, partCount_);
    overall_->setValue(index);
    w_.bar->setRange(0, 1);
    w_.bar->setValue(0);
    w_.points->clear();
}

void CStationDlg::ShowPoint(int done, int total) {
    // A maximum of at least 1 keeps a part without points from turning the bar into a busy
    // indicator.
    w_.bar->setRange(0, std::max(total, 1));
    w_.bar->setValue(done);
    // The point shown is the one being worked on, capped at the total: 0 done of 5 reads "Point 1
    // of 5", and 5 done still reads "Point 5 of 5".
    w_.points->setText(QStringLiteral("Point %1 of %2").arg(std::min(done + 1, total)).arg(total));
    // Time left from the share of the parts done, each point a share of its part.
    const double share =
        (partIndex_ + (total > 0 ? double(done) / total : 0.0)) / double(partCount_);
    const qint64 elapsed = clock_.elapsed();
    QString time = QStringLiteral("Elapsed %1").arg(DurationText(elapsed));
    // Below two percent the estimate would swing widely, and at a share of 0 it would divide by
    // zero.
    if (share > 0.02)
        time += QStringLiteral(", about %1 left")
                    .arg(DurationText(static_cast<qint64>(elapsed * (1.0 - share) / share)));
    w_.time->setText(time);
}

// Has two uses: with a failure text the run never began, and only the text is shown; without one
// the result is displayed, recorded and reported. Either way the dialog ends up ready for the next
// serial.
void CStationDlg::ShowEnd(const StationResult& result, const std::vector<std::string>& instruments,
                          const QString& failure) {
    QString text = failure;
    if (failure.isEmpty()) {
        result_ = result;
        for (const AlignRow* row : result.FlaggedRows())
            w_.flagged->addItem(Text(row->table + " " + row->band + " point " +
                                     std::to_string(row->point) + " " + row->field + ": flagged (" +
                                     row->flag + ")"));
        // Failed checks follow the flagged values in the same list. A missing measurement reads
        // "not measured", and a missing bound reads "none".
        for (const VerifyRow* row : result.FailedRows())
            w_.flagged->addItem(
                Text(row->table + " " + row->band + " point " + std::to_string(row->point) + " " +
                     row->field + ": " +
                     (row->measured ? Number(*row->measured) + " " + row->unit : "not measured") +
                     " (min " + (row->min ? Number(*row->min) : "none") + ", max " +
                     (row->max ? Number(*row->max) : "none") + ")"));
        if (result.verdict == kVerdictPass) {
            verdict_->setText(QStringLiteral("PASS"));
            verdict_->setStyleSheet(QStringLiteral("color: white; background: #1a7f37;"));
        } else if (result.verdict == kVerdictFail) {
            verdict_->setText(QStringLiteral("FAIL"));
            verdict_->setStyleSheet(QStringLiteral("color: white; background: #c62828;"));
        } else {
            // A verdict that is neither pass nor fail belongs to a run that was stopped or broke
            // off.
            verdict_->setText(QStringLiteral("NOT FINISHED"));
            verdict_->setStyleSheet(QStringLiteral("color: white; background: #555555;"));
        }
        text = result.Finished()
                   ? Text(std::string("Verdict ") + result.verdict)
                   : Text(std::string(OutcomeName(result.outcome)) + ": " + result.failure);
        // The record exists from Start until here. The limits are there too, because Start does
        // not run without them and Browse is off during a run.
        if (record_) {
            FillStationRecord(result, *limits_, *record_);
            // The report, for a run that could not finish too: it shows how far it went.
            std::error_code made;
            // The overload with an error code is used so that a folder that cannot be made does
            // not throw out of this function.
            std::filesystem::create_directories(host_.reportFolder, made);
            const std::string name = StationReportName(record_->serial, record_->timeUtc);
            const std::filesystem::path html = host_.reportFolder / (name + ".html");
            const std::filesystem::path pdf = host_.reportFolder / (name + ".pdf");
            const StationReport report =
                MakeStationReport(result, *record_, DescribeFile(w_.planEdit->text().toStdString()),
                                  *limits_, instruments);
            // A report that was not written adds its reason to the status text but does not keep
            // the record from being stored. reportPdf_ is set only on success, and that is what
            // turns Open Report on.
            if (auto unwritten = WriteStationReport(report, html, pdf))
                text += Text("\n" + *unwritten);
            else
                reportPdf_ = pdf;
            if (host_.records)
                if (auto unkept = host_.records->Store(*record_)) text += Text("\n" + *unkept);
            record_.reset();
        }
        // A run that did not finish leaves both bars where it stopped.
        if (result.Finished()) {
            overall_->setValue(overall_->maximum());
            w_.bar->setValue(w_.bar->maximum());
        }
    }
    w_.status->setText(text);
    // Comes after reportPdf_ has been settled, because SetRunning reads it to enable Open Report.
    SetRunning(false);
    // Ready for the next radio.
    serial_->clear();
    serial_->setFocus();
    // Sent last, when the controls are enabled again, so a listener finds the dialog ready for
    // another Start.
    emit RunEnded();
}

// Escape arrives here. During a run the user is asked first; if the answer is no, the dialog stays
// open and the run goes on.
void CStationDlg::reject() {
    if (task_.Running()) {
        if (!Cancel()) return;
        // Cancel only requests the stop, so the worker's end is awaited before the dialog goes
        // away.
        task_.WaitForEnd();
    }
    QDialog::reject();
}

void CStationDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Set again at each showing, so a scanned serial lands in the right field without a click.
    serial_->setFocus();
}

void CStationDlg::closeEvent(QCloseEvent* event) {
    if (task_.Running()) {
        if (!Cancel()) {
            // Ignoring the event is what keeps the window open when the user decides against
            // cancelling.
            event->ignore();
            return;
        }
        task_.WaitForEnd();
    }
    // The base class calls reject() for a visible dialog; the run has ended by now, so the
    // question is not asked a second time.
    QDialog::closeEvent(event);
}

}  // namespace dp
