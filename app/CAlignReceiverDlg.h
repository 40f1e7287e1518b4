// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Align > Receiver...: the automatic alignment of the Rx Tuning, SQL and RSSI tables from the
// window, in the manner of Align > Power...: the plan file (the same one, remembered in
// Program.ini) names the generator and the audio analyzer; the tables and bands are chosen here;
// Start connects the instruments and runs the tables one after the other on a worker thread from
// the window's buffers, the dialog showing the points done, the time and the current reading,
// and the pages and the charts following each value as it is found. Cancel and closing stop the
// run at once, which ends the test mode and switches the generator off. At the end: the summary
// of each table, the flagged values, Write (the receiver's tables, as the pages' Store All) and
// the results saved as CSV.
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

struct AlignReceiverHost {
    CalibData& data;  // the window's buffers: the starting values, and where each value goes
    LinkState& link;
    LinkUi& windowUi;
    const IniFile& ini;
    FileChooser chooseFile;
    std::function<void()> buffersChanged;  // a value found was put into `data`
    std::function<void()> writeTables;     // the receiver's tables written to the radio
    WindowRecords* records = nullptr;      // where each run leaves its record; none when null
    // Where the example plan is written when the package's is not there.
    std::filesystem::path dataFolder;
};

// The receiver's tables in the order a run aligns them.
constexpr TableId kReceiverTables[]{TableId::RxTuning, TableId::Sql, TableId::Rssi};

class CAlignReceiverDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAlignReceiverDlg(AlignReceiverHost host, QWidget* parent = nullptr);
    ~CAlignReceiverDlg() override;

    bool SetPlanFile(const std::filesystem::path& path, PlanOrigin origin = PlanOrigin::Chosen);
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
    QLabel* PlanOriginLabel() const { return w_.planOrigin; }
    QListWidget* Instruments() const { return w_.instruments; }
    QListWidget* Bands() const { return bands_; }
    // The check box of kReceiverTables[index].
    QCheckBox* Table(int index) const { return tables_[index]; }
    QPushButton* StartButton() const { return w_.start; }
    QPushButton* CancelButton() const { return w_.cancel; }
    QPushButton* WriteButton() const { return w_.write; }
    QPushButton* SaveResultsButton() const { return w_.saveResults; }
    QProgressBar* Bar() const { return w_.bar; }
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
    // Stores the run's record; the line to add to the status when it was not kept.
    QString KeepRecord(const std::string& failure, bool stopped);

    AlignReceiverHost host_;
    BackgroundTask task_;
    AlignStop stop_;
    std::optional<Plan> plan_;
    std::vector<AlignRow> rows_;
    std::optional<Record> record_;  // of the run going on
    QElapsedTimer clock_;
    bool finished_ = false;

    AlignDialogWidgets w_;
    QListWidget* bands_ = nullptr;
    QCheckBox* tables_[3]{};
};

// The command a run of `tables` is recorded as: "align sql", "align rssi", "align rx-tuning",
// or "align receiver" for more than one, as the command line names them.
std::string ReceiverAlignCommand(const std::vector<TableId>& tables);

// Where a receiver row's value lies in ParamImage (16 bits); nullopt for a row of another table.
std::optional<std::uint16_t> ReceiverValueAddress(const AlignRow& row);

}  // namespace dp
