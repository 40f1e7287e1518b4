// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Station > Run...: the station run of the command line's station, from the window, for one
// radio after another. The serial field has the focus and Enter starts (a barcode scanner types
// the serial and presses Enter); the operator, the plan and the limits files are remembered in
// Program.ini, and the first time it starts with the example plan. The run goes on a worker thread;
// the dialog shows the part (n of N), the points of the part, the time gone and left, the pages
// follow the radio as it is read and aligned. At the end a large PASS (green) or FAIL (red), the
// failing rows, Open Report, and the serial field cleared and focused for the next radio. Cancel
// asks first; a cancelled run is recorded as stopped and writes nothing that was not written before
// it.
#include <QDialog>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/AlignStop.h"
#include "align/Limits.h"
#include "align/Plan.h"
#include "app/BackgroundTask.h"
#include "app/Presenters.h"
#include "app/StartingPlan.h"
#include "app/WindowRecords.h"
#include "data/Buffers.h"
#include "data/IniFile.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"
#include "ops/StationRun.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace dp {

struct StationHost {
    CalibData& data;  // the window's buffers: they show the radio as it is read and aligned
    LinkState& link;
    LinkUi& windowUi;
    const IniFile& ini;
    FileChooser chooseFile;
    std::function<void()> buffersChanged;
    WindowRecords* records = nullptr;    // where each run leaves its record; none when null
    std::filesystem::path reportFolder;  // DATA/reports
    std::filesystem::path backupFolder;  // DATA/backups
    std::filesystem::path
        dataFolder;  // where the example plan is written when the package's is not there
    // "Cancel the run?": true to cancel.
    std::function<bool(QWidget* parent, const QString& question)> confirm;
    // Shows a written report (the PDF) to the person at the station.
    std::function<void(const std::filesystem::path& pdf)> openReport;
};

class CStationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStationDlg(StationHost host, QWidget* parent = nullptr);
    ~CStationDlg() override;

    // Reads the plan file and offers the steps it can align; remembered in Program.ini when it
    // reads, unless it is the example plan.
    bool SetPlanFile(const std::filesystem::path& path, PlanOrigin origin = PlanOrigin::Chosen);
    bool SetLimitsFile(const std::filesystem::path& path);
    // Starts the run for the serial typed in; false when it cannot start (the reason is shown).
    bool Start();
    // Asks first; true when the run is being stopped.
    bool Cancel();
    bool Running() const { return task_.Running(); }
    void WaitForEnd() { task_.WaitForEnd(); }
    const std::optional<StationResult>& Result() const { return result_; }
    const std::filesystem::path& ReportPdf() const { return reportPdf_; }

    QLineEdit* SerialEdit() const { return serial_; }
    QLineEdit* OperatorEdit() const { return operator_; }
    QLineEdit* LimitsEdit() const { return limitsEdit_; }
    QLineEdit* PlanEdit() const { return w_.planEdit; }
    QLabel* PlanOriginLabel() const { return planOrigin_; }
    QListWidget* Instruments() const { return w_.instruments; }
    QListWidget* Steps() const { return steps_; }
    QListWidget* Bands() const { return bands_; }
    QLabel* VerdictLabel() const { return verdict_; }
    QLabel* PartLabel() const { return part_; }
    QLabel* StatusLabel() const { return w_.status; }
    QListWidget* Failing() const { return w_.flagged; }
    QPushButton* StartButton() const { return w_.start; }
    QPushButton* CancelButton() const { return w_.cancel; }
    QPushButton* OpenReportButton() const { return openReport_; }
    QProgressBar* StepBar() const { return w_.bar; }
    QProgressBar* OverallBar() const { return overall_; }

signals:
    void RunEnded();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The serial field takes the focus each time the dialog is shown: the scanner types there.
    void showEvent(QShowEvent* event) override;

private:
    class Progress;
    void BrowsePlan();
    void BrowseLimits();
    void ShowPart(const QString& text, int index, int count);
    void ShowPoint(int done, int total);
    void ShowEnd(const StationResult& result, const std::vector<std::string>& instruments,
                 const QString& failure);
    void SetRunning(bool running);
    void StopAndWait();

    StationHost host_;
    BackgroundTask task_;
    AlignStop stop_;
    std::optional<Plan> plan_;
    std::optional<Limits> limits_;
    std::optional<Record> record_;  // of the run going on
    std::optional<StationResult> result_;
    std::filesystem::path reportPdf_;
    QElapsedTimer clock_;
    int partIndex_ = 0;
    int partCount_ = 1;

    // The plan row with its instruments, the progress lines, the failing list and the buttons.
    struct Widgets {
        QLineEdit* planEdit = nullptr;
        QPushButton* browse = nullptr;
        QListWidget* instruments = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* points = nullptr;
        QLabel* time = nullptr;
        QLabel* current = nullptr;
        QLabel* status = nullptr;
        QListWidget* flagged = nullptr;
        QPushButton* start = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* close = nullptr;
    };
    // A read-only file field with its Browse... button, in a row under `label`.
    QLineEdit* AddFileRow(QVBoxLayout& layout, const QString& label, QPushButton*& browse);
    std::optional<std::filesystem::path> ChooseJson(const QLineEdit& shown);
    Widgets w_;
    QLineEdit* serial_ = nullptr;
    QLineEdit* operator_ = nullptr;
    QLabel* planOrigin_ = nullptr;
    QLineEdit* limitsEdit_ = nullptr;
    QPushButton* browseLimits_ = nullptr;
    QListWidget* steps_ = nullptr;
    QListWidget* bands_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* part_ = nullptr;
    QProgressBar* overall_ = nullptr;
    QPushButton* openReport_ = nullptr;
};

}  // namespace dp
