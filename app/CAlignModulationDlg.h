// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Align > Modulation... (Tx Mod, Tone Mod, Signal Mod) and Align > Receiver audio... (Rx Test):
// the automatic alignment of those tables from the window, in the manner of Align > Receiver...:
// the plan file (the same one, remembered in Program.ini) names the test set's audio side; the
// tables and bands are chosen here; Start connects the instruments and runs the tables one after
// the other on a worker thread from the window's buffers, the dialog showing the points done,
// the time and the current reading, and the pages following each value (and its gain code) as
// it is found. Cancel and closing stop the run at once, which lets the radio go and switches
// both generators off. At the end: each table's summary, the flagged values, Write (the fields
// aligned, behind a backup and a read-back) and the results saved as CSV.
#include <QDialog>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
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
#include "data/TableMap.h"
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

struct AlignModulationHost {
    CalibData& data;  // the window's buffers: the starting values, and where each value goes
    LinkState& link;
    LinkUi& windowUi;
    const IniFile& ini;
    FileChooser chooseFile;
    YesNoQuestion askYesNo;                // whether flagged values are written too
    std::function<void()> buffersChanged;  // a value found was put into `data`
    // The fields these tables' alignments find, written to the radio.
    std::function<void(const std::vector<TableId>& tables)> writeTables;
    WindowRecords* records = nullptr;  // where each run leaves its record; none when null
};

// The tables of Align > Modulation... and of Align > Receiver audio...
constexpr TableId kModulationMenuTables[]{TableId::TxMod, TableId::ToneMod, TableId::SignalMod};
constexpr TableId kReceiverAudioTables[]{TableId::RxTest};

class CAlignModulationDlg : public QDialog {
    Q_OBJECT
public:
    CAlignModulationDlg(AlignModulationHost host, std::vector<TableId> tables,
                        QWidget* parent = nullptr);
    ~CAlignModulationDlg() override;

    bool SetPlanFile(const std::filesystem::path& path);
    // Starts the run with the tables and bands ticked; false when it cannot start (the reason is
    // shown in the status line).
    bool Start();
    void Cancel();
    bool Running() const { return task_.Running(); }
    void WaitForEnd() { task_.WaitForEnd(); }
    bool SaveResults(const std::filesystem::path& path, std::string& error) const;
    const std::vector<AlignRow>& Rows() const { return rows_; }
    bool Finished() const { return finished_; }

    QLineEdit* PlanEdit() const { return w_.planEdit; }
    QListWidget* Instruments() const { return w_.instruments; }
    QListWidget* Bands() const { return bands_; }
    // The check box of the dialog's index-th table.
    QCheckBox* Table(int index) const { return tableBoxes_[static_cast<std::size_t>(index)]; }
    int TableCount() const { return static_cast<int>(tableBoxes_.size()); }
    QPushButton* StartButton() const { return w_.start; }
    QPushButton* CancelButton() const { return w_.cancel; }
    QPushButton* WriteButton() const { return w_.write; }
    QPushButton* SaveResultsButton() const { return w_.saveResults; }
    QLabel* StatusLabel() const { return w_.status; }
    QLabel* CurrentLabel() const { return w_.current; }
    QListWidget* Flagged() const { return w_.flagged; }

signals:
    void RunEnded();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Progress;
    void BrowsePlan();
    void ChooseResultsFile();
    void ShowPoint(int done, int total);
    void ShowValueFound(const AlignRow& row);
    void ShowEnd(const std::vector<TableId>& tables, const std::vector<AlignRun>& runs,
                 const QString& failure);
    void SetRunning(bool running);
    bool InPlan(TableId table) const;

    AlignModulationHost host_;
    const std::vector<TableId> tables_;
    BackgroundTask task_;
    AlignStop stop_;
    std::optional<Plan> plan_;
    std::vector<AlignRow> rows_;
    std::vector<TableId> aligned_;  // the tables of the last run that finished
    std::optional<Record> record_;  // of the run going on
    QElapsedTimer clock_;
    bool finished_ = false;

    AlignDialogWidgets w_;
    QListWidget* bands_ = nullptr;
    std::vector<QCheckBox*> tableBoxes_;
};

// The command a run of `tables` is recorded as: "align tx-mod", "align tone-mod",
// "align signal-mod", "align rx-test" as the command line names them, or "align modulation" for
// more than one.
std::string ModulationAlignCommand(const std::vector<TableId>& tables);

}  // namespace dp
