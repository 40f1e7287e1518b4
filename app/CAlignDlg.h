// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Align dialogs share around their own choice of what to align: the plan file
// (remembered in Program.ini) with its instruments, the progress and status lines, the flagged
// list, Start, Cancel, the write, Save Results... and Close. Start reads the radio first unless
// the window holds its set as read, connects the instruments and runs the alignment on a worker
// thread from the radio's values, the window painting on and the pages and charts following
// each value found. Cancel, Escape and closing while it runs ask first, then stop it at once,
// which lets the radio go; a stopped run keeps its rows in the dialog. Each run that touched the
// radio leaves its record.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "align/PowerAlignment.h"
#include "align/Results.h"
#include "align/StartHistory.h"
#include "app/BackgroundTask.h"
#include "app/Presenters.h"
#include "app/StartingPlan.h"
#include "app/WindowRecords.h"
#include "data/Buffers.h"
#include "data/IniFile.h"
#include "data/TableMap.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"
#include "ops/Alignments.h"

class QCloseEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace dp {

class Radio;

// What an Align dialog uses of the window.
struct AlignHost {
    CalibData& data;  // the window's buffers: where the radio's set is read to, and each value goes
    LinkState& link;
    LinkUi& windowUi;  // the Prompt and PTT fields, the message boxes
    const IniFile& ini;
    FileChooser chooseFile;
    YesNoQuestion askYesNo;
    // The radio's set in `data` for a run to start from, as the radio held it (`written`: the
    // tables the dialog's write writes); nullopt when it could not be read (the window has said
    // why).
    std::function<std::optional<WindowBytes>(QWidget* parent, std::span<const TableId> written)>
        radioSet;
    // A value found was put into `data`: the pages and the charts show it.
    std::function<void()> buffersChanged;
    // The dialog's write (Write Power, the receiver's Write), as the window runs it.
    std::function<void()> write;
    // Where each run that talks to the radio leaves its record; none when null.
    WindowRecords* records = nullptr;
    // Where the example plan is written when the package's is not there.
    std::filesystem::path dataFolder{};
};

constexpr const char* kStopAlignmentQuestion = "Stop the alignment?";

class CAlignDlg : public QDialog {
    Q_OBJECT
public:
    ~CAlignDlg() override;

    // Reads the plan file and shows its instruments; remembered in Program.ini when it reads
    // and has what this dialog aligns.
    bool SetPlanFile(const std::filesystem::path& path, PlanOrigin origin = PlanOrigin::Chosen);
    // Starts the run with what is ticked; false when it cannot start (the reason is shown in the
    // status line).
    bool Start();
    // Asks whether to stop a running alignment, and stops it (the radio let go within one
    // exchange) on Yes; true when it was asked to stop.
    bool Cancel();
    bool Running() const { return task_.Running(); }
    // Runs events until the run has ended.
    void WaitForEnd() { task_.WaitForEnd(); }
    bool SaveResults(const std::filesystem::path& path, std::string& error) const;
    const std::vector<AlignRow>& Rows() const { return rows_; }
    // The last run aligned everything chosen.
    bool Finished() const { return finished_; }

    QLineEdit* PlanEdit() const { return planEdit_; }
    QLabel* PlanOriginLabel() const { return planOrigin_; }
    QListWidget* Instruments() const { return instruments_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* WriteButton() const { return write_; }
    QPushButton* SaveResultsButton() const { return saveResults_; }
    QPushButton* CloseButton() const { return close_; }
    QProgressBar* Bar() const { return bar_; }
    QLabel* PointsLabel() const { return points_; }
    QLabel* TimeLabel() const { return time_; }
    QLabel* CurrentLabel() const { return current_; }
    QLabel* StatusLabel() const { return status_; }
    QListWidget* Flagged() const { return flagged_; }

signals:
    // The run has ended and its outcome is shown.
    void RunEnded();

public slots:
    void reject() override;

protected:
    // The texts that tell the dialogs apart.
    struct Texts {
        QString title;
        QString objectName;
        QString flaggedTitle;  // "Flagged levels:"
        QString writeText;     // "Write Power"
        QString resultsName;   // offered for Save Results...
        QString stoppingText;  // while a stop lets the radio go
    };
    // What Start runs on the worker: the alignment of the tables chosen, as an operation.
    struct Job {
        std::string command;  // as the record names it: "align power"
        InstrumentRoles roles;
        std::function<AlignmentResult(Radio& radio, const BenchInstruments& bench,
                                      AlignProgress& progress, const AlignStop& stop)>
            run;
    };

    CAlignDlg(AlignHost host, Texts texts, QWidget* parent);
    // Lays the dialog out with `choice` (what to align) between the plan and the progress, and
    // takes the remembered plan file.
    void Build(QLayout* choice, QSize size);

    // The line's history the run of `tables` starts its searches from, out of the window's
    // records (the radio on the port left out by its serial); empty without records, or when
    // they cannot be read.
    StartHistory LineHistoryFor(const Plan& plan, std::span<const TableId> tables) const;

    // Why `plan` cannot align anything of this dialog; nullopt when it can.
    virtual std::optional<std::string> PlanRefused(const std::filesystem::path& path,
                                                   const Plan& plan) const = 0;
    // The plan read: its instruments listed, the choice set up for what it holds.
    virtual void ShowPlan(const Plan& plan) = 0;
    virtual void EnableChoice(bool enabled) = 0;
    // The run of what is ticked; nullopt with the reason when nothing is.
    virtual std::optional<Job> Chosen(const Plan& plan, QString& refusal) = 0;
    // The line shown for a reading (made on the worker thread: it touches no widget).
    virtual QString ReadingText(const AlignPoint& point, const std::string& field, double target,
                                std::uint32_t value, double reading) const = 0;
    // Puts a value found into the window's buffers.
    virtual void PutValue(const AlignRow& row) = 0;
    virtual QString FlaggedText(const AlignRow& row) const = 0;
    // The summary of each run, what it wrote (nothing), and what the write would do.
    virtual QString EndText(const std::vector<AlignRun>& runs, bool finished) const = 0;
    virtual const ResultColumns& Columns() const = 0;
    // The tables the dialog's write writes.
    virtual std::span<const TableId> WrittenTables() const = 0;

    AlignHost host_;

private:
    class Progress;
    void closeEvent(QCloseEvent* event) override;
    void BrowsePlan();
    void ChooseResultsFile();
    void ShowPoint(int done, int total);
    void ShowValueFound(const AlignRow& row);
    void ShowEnd(const AlignmentResult& aligned, const QString& failure);
    void SetRunning(bool running);
    // Stops a run at once, without asking (the dialog is going).
    void StopNow();
    // Stores the run's record with the window's bytes at its end; the line to add to the status
    // when it was not kept.
    QString KeepRecord(const AlignmentResult& aligned);

    Texts texts_;
    BackgroundTask task_;
    AlignStop stop_;
    std::optional<Plan> plan_;
    std::vector<AlignRow> rows_;
    std::optional<Record> record_;  // of the run going on
    QElapsedTimer clock_;
    bool finished_ = false;

    QLineEdit* planEdit_ = nullptr;
    QLabel* planOrigin_ = nullptr;
    QPushButton* browse_ = nullptr;
    QListWidget* instruments_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* points_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* status_ = nullptr;
    QListWidget* flagged_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* saveResults_ = nullptr;
    QPushButton* close_ = nullptr;
};

// "1 min 3 s" / "12 s": the elapsed and remaining times as the dialogs write them.
QString DurationText(qint64 ms);
// After a run that did not finish, the line that says so ("\nStopped: ..." or "\nCancelled..."),
// nothing having been written; empty after one that finished.
QString RunStopText(const AlignRun& run);
// A flagged value as the flagged list shows it: its table, band, point and field, then the flag.
QString FlaggedRowText(const AlignRow& row);

}  // namespace dp
