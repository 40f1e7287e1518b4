// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAlignDlg.h"
#include "ops/StartHistoryQuery.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "align/AlignStop.h"
#include "app/AlignEndNotes.h"
#include "app/WorkerLinkUi.h"
#include "link/Radio.h"
#include "records/RecordSets.h"

namespace dp {
namespace {

// Runs an alignment from a dialog: the widgets stay on the user-interface thread while a worker
// drives the bench and the radio, and the worker's calls come back through `task_` in the order
// posted. Start has the radio read, clears the last run and hands the worker a copy of the
// buffers. ShowValueFound then puts each row that arrives into the window's own buffers, and
// ShowEnd settles the outcome and the record. `stop_` carries a stop request across the threads.
// SetRunning derives the buttons from `plan_`, `finished_` and `rows_`, so those are settled
// before it is called.
constexpr const char* kIniSection = "Align";
constexpr const char* kIniPlanKey = "Plan";  // one plan file for both dialogs

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// A failure is named ahead of a stop, so a run with both set reads as "Stopped" with its reason,
// not as "Cancelled".
QString RunStopText(const AlignRun& run) {
    if (!run.failure.empty())
        return Text("\nStopped: " + run.failure + "; nothing was written to the radio.");
    if (run.stopped) return QStringLiteral("\nCancelled; nothing was written to the radio.");
    return {};
}

QString FlaggedRowText(const AlignRow& row) {
    return Text(row.table + " " + row.band + " point " + std::to_string(row.point) + " " +
                row.field + ": " + row.flag);
}

// Rounds to the nearest second before choosing the form: 59,499 ms gives "59 s", while 59,500 ms
// becomes 60 and gives "1 min 0 s".
QString DurationText(qint64 ms) {
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

// The run's progress, from the worker to the dialog on the user-interface thread. What it posts
// names the dialog, not itself: it is gone by the time the last of it runs.
class CAlignDlg::Progress : public AlignProgress {
public:
    Progress(CAlignDlg& dialog, TaskContext& context) : dialog_(dialog), context_(context) {}

    // Showing point 0 gives the bar its real range and the label "Point 1 of N" before the first
    // point starts.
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
        // The text is made here, on the worker, because the references passed in need not outlive
        // this call, while the posted call runs later.
        const QString text = dialog_.ReadingText(point, field, target, value, reading);
        context_.Post([dialog = &dialog_, text] { dialog->current_->setText(text); });
    }
    void ValueFound(const AlignRow& row) override {
        // The row is captured by copy for the same reason.
        context_.Post([dialog = &dialog_, row] { dialog->ShowValueFound(row); });
    }
    void Resting(std::chrono::milliseconds rest) override {
        const QString text =
            QStringLiteral("Released to rest for %1").arg(DurationText(rest.count()));
        context_.Post([dialog = &dialog_, text] { dialog->current_->setText(text); });
    }

private:
    CAlignDlg& dialog_;
    TaskContext& context_;
};

CAlignDlg::CAlignDlg(AlignHost host, Texts texts, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), texts_(std::move(texts)), task_(this) {
    setWindowTitle(texts_.title);
    setObjectName(texts_.objectName);
}

CAlignDlg::~CAlignDlg() {
    // Nothing the worker posts may reach a dialog half destroyed.
    StopNow();
}

// Having no records object and having one that yields nothing both give an empty history. Only
// RecordsError is absorbed here; another exception goes on to the caller.
StartHistory CAlignDlg::LineHistoryFor(const Plan& plan, std::span<const TableId> tables) const {
    if (host_.records == nullptr || host_.records->Get() == nullptr) return {};
    try {
        return QueryStartHistory(host_.records->Get()->Primary(), plan.history, tables,
                                 host_.records->SerialFor(host_.link.PortName()));
    } catch (const RecordsError&) {
        // Records that cannot be read hold the radio work up no more than elsewhere.
        return {};
    }
}

// Calls the virtual EnableChoice, and ShowPlan when a starting plan loads, so it belongs in the
// derived dialog's constructor, once the widgets those overrides touch exist. The base constructor
// is too early for that.
void CAlignDlg::Build(QLayout* choice, QSize size) {
    auto* layout = new QVBoxLayout(this);
    auto* planRow = new QHBoxLayout;
    planRow->addWidget(new QLabel(QStringLiteral("Plan file:"), this));
    planEdit_ = new QLineEdit(this);
    planEdit_->setReadOnly(true);
    planRow->addWidget(planEdit_, 1);
    browse_ = new QPushButton(QStringLiteral("Browse..."), this);
    planRow->addWidget(browse_);
    layout->addLayout(planRow);
    planOrigin_ = new QLabel(this);
    planOrigin_->setWordWrap(true);
    layout->addWidget(planOrigin_);
    layout->addWidget(new QLabel(QStringLiteral("Instruments:"), this));
    instruments_ = new QListWidget(this);
    instruments_->setMaximumHeight(instruments_->fontMetrics().height() * 4);
    layout->addWidget(instruments_);

    layout->addItem(choice);

    bar_ = new QProgressBar(this);
    // Qt draws a bar with the range 0 to 0 as a moving busy indicator; 0 to 1 at 0 shows an idle,
    // empty bar.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    layout->addWidget(bar_);
    points_ = new QLabel(this);
    time_ = new QLabel(this);
    current_ = new QLabel(this);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    for (QLabel* label : {points_, time_, current_, status_}) layout->addWidget(label);
    layout->addWidget(new QLabel(texts_.flaggedTitle, this));
    flagged_ = new QListWidget(this);
    layout->addWidget(flagged_, 1);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(QStringLiteral("Start"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    write_ = new QPushButton(texts_.writeText, this);
    saveResults_ = new QPushButton(QStringLiteral("Save Results..."), this);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* button : {start_, cancel_, write_, saveResults_, close_}) {
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
        // one of these, such as Write.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    resize(size);

    connect(browse_, &QPushButton::clicked, this, [this] { BrowsePlan(); });
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(write_, &QPushButton::clicked, this, [this] {
        // The flagged question stands first in the condition so that it is asked even when
        // `buffersChanged` is empty. It also has to come before the write, which would otherwise
        // run before the old values are back in the image.
        if (KeepOldUnlessFlaggedWanted(host_.askYesNo, this, rows_, host_.data.ParamImage) &&
            host_.buffersChanged)
            host_.buffersChanged();
        if (host_.write) host_.write();
    });
    connect(saveResults_, &QPushButton::clicked, this, [this] { ChooseResultsFile(); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });
    SetRunning(false);

    if (auto start = ChooseStartingPlan(host_.ini.Read(kIniSection, kIniPlanKey), host_.dataFolder))
        SetPlanFile(start->file, start->origin);
}

// The path and its origin are shown even for a file that is then refused, so the reason in the
// status line can be matched to it. A refusal also drops the plan held before, which leaves Start
// disabled until another file is accepted.
bool CAlignDlg::SetPlanFile(const std::filesystem::path& path, PlanOrigin origin) {
    planEdit_->setText(QString::fromStdString(path.string()));
    planOrigin_->setText(PlanOriginText(origin));
    Plan plan;
    std::string error;
    std::optional<std::string> refused;
    if (!LoadPlan(path, plan, error))
        refused = error;
    else
        refused = PlanRefused(path, plan);
    if (refused) {
        plan_.reset();
        instruments_->clear();
        status_->setText(Text(*refused));
        SetRunning(false);
        return false;
    }
    plan_ = std::move(plan);
    // The example is where a station starts, not a plan of its own to come back to.
    if (origin != PlanOrigin::Example) host_.ini.Write(kIniSection, kIniPlanKey, path.string());
    instruments_->clear();
    ShowPlan(*plan_);
    status_->setText(
        QStringLiteral("Starts from the radio's values: the radio is read first "
                       "unless the window shows its set as read."));
    SetRunning(false);
    return true;
}

void CAlignDlg::BrowsePlan() {
    if (!host_.chooseFile) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.startFolder = std::filesystem::path(planEdit_->text().toStdString()).parent_path();
    request.filter = QStringLiteral("Plan Files (*.json);;All Files (*)");
    // The origin defaults to Chosen, so a browsed plan that is accepted is remembered.
    if (auto path = host_.chooseFile(this, request)) SetPlanFile(*path);
}

void CAlignDlg::ChooseResultsFile() {
    if (!host_.chooseFile) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.defaultName = texts_.resultsName;
    request.filter = QStringLiteral("CSV Files (*.csv)");
    request.defaultSuffix = QStringLiteral("csv");
    const auto path = host_.chooseFile(this, request);
    if (!path) return;
    std::string error;
    if (!SaveResults(*path, error)) host_.windowUi.ShowMessage(error);
}

bool CAlignDlg::SaveResults(const std::filesystem::path& path, std::string& error) const {
    return SaveResultsCsv(path, rows_, error, Columns());
}

// Write needs a finished run with rows, while Save Results needs rows alone, so a cancelled run
// can be saved but not written from here.
void CAlignDlg::SetRunning(bool running) {
    start_->setEnabled(!running && plan_.has_value());
    cancel_->setEnabled(running);
    browse_->setEnabled(!running);
    EnableChoice(!running);
    write_->setEnabled(!running && finished_ && !rows_.empty());
    saveResults_->setEnabled(!running && !rows_.empty());
}

// The checks come before anything is cleared: when nothing is chosen or the radio cannot be read,
// the previous run's rows and its finished state stay as they were.
bool CAlignDlg::Start() {
    if (task_.Running() || !plan_) return false;
    QString refusal;
    std::optional<Job> job = Chosen(*plan_, refusal);
    if (!job) {
        status_->setText(refusal);
        return false;
    }
    // The run starts from the radio's values, never from a set the radio does not hold.
    status_->setText(QStringLiteral("Reading the radio..."));
    // With no `radioSet` callback the set counts as unread, and the run does not start.
    std::optional<WindowBytes> before =
        host_.radioSet ? host_.radioSet(this, WrittenTables()) : std::nullopt;
    if (!before) {
        status_->setText(
            QStringLiteral("The radio could not be read; nothing was keyed. Try again once "
                           "Program > Read reads it."));
        return false;
    }
    if (host_.buffersChanged) host_.buffersChanged();
    rows_.clear();
    flagged_->clear();
    finished_ = false;
    // Reset before the worker starts, since the worker is handed this same object and the last run
    // may have left a request in it.
    stop_.Reset();
    current_->clear();
    time_->clear();
    status_->setText(QStringLiteral("Connecting the instruments..."));
    clock_.start();
    SetRunning(true);
    record_.reset();
    if (host_.records) {
        record_ = host_.records->New(job->command, host_.link.PortName());
        // These are the bytes from before the run; KeepRecord adds the rows and the end state
        // later.
        record_->before = std::move(before);
    }

    // The worker has a copy of the buffers to itself; each value found is put into the window's
    // buffers on this thread.
    auto buffers = std::make_shared<CalibData>(host_.data);
    // The plan is copied and the job moved into the worker, so neither depends on the dialog's
    // `plan_` afterwards. The buffers were copied after the radio was read, so the worker begins
    // with what that read left there.
    task_.Start([this, buffers, plan = *plan_, job = std::move(*job)](TaskContext& context) {
        WorkerLinkUi ui(host_.windowUi, context, [](const char* step, int done, int total) {
            return TaskProgress{QString::fromUtf8(step), QStringLiteral("record"), done, total};
        });
        // Declared ahead of the stop guard below, so it is destroyed after it and the guard's
        // callback cannot refer to instruments already gone.
        BenchInstruments bench;
        try {
            bench = ConnectInstruments(plan.instruments, job.roles, host_.link.Trace);
        } catch (const std::exception& failure) {
            const QString text = Text(std::string(failure.what()) + "; nothing was keyed");
            // The radio was not keyed: no record.
            context.Post([this, text] {
                record_.reset();
                ShowEnd(AlignmentResult{}, text);
            });
            return;
        }
        // Cancel abandons an instrument's wait at once, while the instruments are connected.
        const AbortWhileAlive abandon(stop_, [&bench] { bench.Abort(); });
        const std::vector<std::string> names = bench.Describe();
        context.Post([this, names] {
            instruments_->clear();
            for (const std::string& name : names) instruments_->addItem(Text(name));
            status_->setText(QStringLiteral("Aligning..."));
        });
        Radio radio{*buffers, host_.link, ui};
        Progress shown(*this, context);
        AlignmentResult aligned = job.run(radio, bench, shown, stop_);
        // Posted after the run's progress calls, so the rows have all been shown when ShowEnd
        // runs.
        context.Post([this, aligned = std::move(aligned)] { ShowEnd(aligned, {}); });
    });
    return true;
}

bool CAlignDlg::Cancel() {
    if (!task_.Running()) return false;
    // The question waits while the run goes on: it may end meanwhile, and then there is nothing
    // to stop.
    if (host_.askYesNo && !host_.askYesNo(this, QString::fromUtf8(kStopAlignmentQuestion)))
        return false;
    if (!task_.Running()) return false;
    // Two requests are made: `stop_` is what the alignment and the instrument guard are given,
    // while the task's own flag is what the TaskContext reports.
    stop_.Request();
    task_.RequestStop();
    status_->setText(texts_.stoppingText);
    return true;
}

// Waiting also runs the calls still queued, ShowEnd among them, so a run stopped this way still
// gets its record stored.
void CAlignDlg::StopNow() {
    if (!task_.Running()) return;
    stop_.Request();
    task_.RequestStop();
    task_.WaitForEnd();
}

// `done` counts completed points, so the label shows one more, capped at the total. The time left
// scales the elapsed time by the points remaining: 3 of 12 done after 60 s gives 60 * 9 / 3,
// "about 3 min 0 s left". With none done there is no rate to go by, and no estimate is shown.
void CAlignDlg::ShowPoint(int done, int total) {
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

// The value goes into the buffers before `buffersChanged`, or the pages and charts would redraw
// without it.
void CAlignDlg::ShowValueFound(const AlignRow& row) {
    rows_.push_back(row);
    PutValue(row);
    if (row.Flagged()) flagged_->addItem(FlaggedText(row));
    if (host_.buffersChanged) host_.buffersChanged();
}

// Runs while the task still counts as running, because the task's own finish is queued behind it;
// a slot called directly by RunEnded therefore still sees Running() as true.
void CAlignDlg::ShowEnd(const AlignmentResult& aligned, const QString& failure) {
    const std::vector<AlignRun>& runs = aligned.runs;
    // The test for empty runs is needed because all_of is true for an empty list, which would
    // enable Write with nothing aligned. With two runs and one cancelled, the whole counts as
    // unfinished.
    finished_ =
        failure.isEmpty() && !runs.empty() &&
        std::all_of(runs.begin(), runs.end(), [](const AlignRun& run) { return run.finished; });
    if (finished_) bar_->setValue(bar_->maximum());
    time_->setText(QStringLiteral("Elapsed %1").arg(DurationText(clock_.elapsed())));
    QString text = failure;
    // A failure text means the instruments never connected, so there is no run to summarise and no
    // record to keep.
    if (failure.isEmpty())
        text = EndText(runs, finished_) + LeftOverNotes(host_.link, aligned.generatorMayBeOnAt) +
               KeepRecord(aligned);
    status_->setText(text);
    SetRunning(false);
    emit RunEnded();
}

// The record is let go whether or not it could be stored, so one run is not stored twice. The
// parameter image is taken from the window's buffers, which by now hold the values found.
QString CAlignDlg::KeepRecord(const AlignmentResult& aligned) {
    if (!record_ || !host_.records) return {};
    record_->rows = aligned.rows;
    WindowRecords::TakeAlignEnd(aligned.failure, aligned.stopped, host_.data.ParamImage, *record_);
    const std::optional<std::string> unkept = host_.records->Store(*record_);
    record_.reset();
    return unkept ? QString::fromStdString("\n" + *unkept) : QString();
}

void CAlignDlg::reject() {
    // Escape and Close while a run goes on ask to stop it; the stopped run stays to be looked at.
    if (task_.Running()) {
        Cancel();
        return;
    }
    QDialog::reject();
}

// Ignoring the event keeps the window open even when the answer is Yes; once the run has ended, it
// takes another close to shut it.
void CAlignDlg::closeEvent(QCloseEvent* event) {
    if (task_.Running()) {
        event->ignore();
        Cancel();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace dp
