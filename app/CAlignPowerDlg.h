// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Align > Power...: the automatic alignment of the Power table from the window. The plan file
// (remembered in Program.ini) names the instruments; the bands and levels to align are chosen
// here; Start connects the instruments (their *IDN? shown) and runs the alignment on a worker
// thread from the window's Power table, so that the window goes on painting: the dialog shows
// the points done, the elapsed and remaining time and the current point's target, byte and last
// reading, and the Power page and the charts follow each level as it is found. Cancel and
// closing stop the run at once, which lets the radio go. At the end: the summary, the flagged
// levels, Write Power, and the results saved as CSV.
#include <QDialog>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "align/AlignStop.h"
#include "align/Plan.h"
#include "align/Results.h"
#include "app/AlignDialogParts.h"
#include "app/BackgroundTask.h"
#include "app/Presenters.h"
#include "app/WindowRecords.h"
#include "data/Buffers.h"
#include "data/IniFile.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace dp {

struct AlignRun;

// What the dialog uses of the window.
struct AlignPowerHost {
    CalibData& data;  // the window's buffers: the starting bytes, and where each level found goes
    LinkState& link;
    LinkUi& windowUi;  // the Prompt and PTT fields, the message boxes
    const IniFile& ini;
    FileChooser chooseFile;
    // A level found was put into `data`: the page and the charts show it.
    std::function<void()> buffersChanged;
    // Program > Write Power, as the menu runs it.
    std::function<void()> writePower;
    // Where each run that talks to the radio leaves its record; none when null.
    WindowRecords* records = nullptr;
    // Where the example plan is written when the package's is not there.
    std::filesystem::path dataFolder;
};

class CAlignPowerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAlignPowerDlg(AlignPowerHost host, QWidget* parent = nullptr);
    ~CAlignPowerDlg() override;

    // Reads the plan file and shows its instruments; remembered in Program.ini when it reads.
    bool SetPlanFile(const std::filesystem::path& path, PlanOrigin origin = PlanOrigin::Chosen);
    // Starts the run with the bands and levels ticked; false when it cannot start (the reason
    // is shown in the status line).
    bool Start();
    // Asks a running alignment to stop; the radio is let go within one exchange.
    void Cancel();
    bool Running() const { return task_.Running(); }
    // Runs events until the run has ended.
    void WaitForEnd() { task_.WaitForEnd(); }
    bool SaveResults(const std::filesystem::path& path, std::string& error) const;
    const std::vector<AlignRow>& Rows() const { return rows_; }

    QLineEdit* PlanEdit() const { return w_.planEdit; }
    QLabel* PlanOriginLabel() const { return w_.planOrigin; }
    QListWidget* Instruments() const { return w_.instruments; }
    QListWidget* Bands() const { return bands_; }
    QCheckBox* Level(int index) const { return levels_[index]; }
    QPushButton* StartButton() const { return w_.start; }
    QPushButton* CancelButton() const { return w_.cancel; }
    QPushButton* WritePowerButton() const { return w_.write; }
    QPushButton* SaveResultsButton() const { return w_.saveResults; }
    QProgressBar* Bar() const { return w_.bar; }
    QLabel* PointsLabel() const { return w_.points; }
    QLabel* TimeLabel() const { return w_.time; }
    QLabel* CurrentLabel() const { return w_.current; }
    QLabel* StatusLabel() const { return w_.status; }
    QListWidget* Flagged() const { return w_.flagged; }

signals:
    // The run has ended and its outcome is shown.
    void RunEnded();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Progress;
    void BrowsePlan();
    void ChooseResultsFile();
    void ShowPlanInstruments();
    void ShowPoint(int done, int total);
    void ShowReading(const QString& text);
    void ShowLevelFound(const AlignRow& row, std::uint16_t address);
    void ShowEnd(const AlignRun& run, const QString& failure);
    // Stores the run's record; the line to add to the status when it was not kept.
    QString KeepRecord(const std::string& failure, bool stopped);
    void SetRunning(bool running);

    AlignPowerHost host_;
    BackgroundTask task_;
    AlignStop stop_;
    std::optional<Plan> plan_;
    std::vector<AlignRow> rows_;
    std::optional<Record> record_;  // of the run going on
    QElapsedTimer clock_;
    bool finished_ = false;

    AlignDialogWidgets w_;
    QListWidget* bands_ = nullptr;
    QCheckBox* levels_[4]{};
};

}  // namespace dp
