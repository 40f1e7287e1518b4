// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window (dialog 169 "Debug Parameter"): menu 180, the Port, PTT, Prompt and File Name
// fields, the etched line 1080 and, below it, the tab control 1097 with the eight pages. At
// start it cuts itself to the header strip above the line.
#include <QDialog>
#include <QPointer>
#include <QRect>
#include <array>
#include <memory>
#include <vector>

#include "app/BackgroundTask.h"
#include "app/Presenters.h"
#include "app/ProgramPaths.h"
#include "app/QtLinkUi.h"
#include "app/RadioPresenter.h"
#include "app/WindowRecords.h"
#include "data/Buffers.h"
#include "data/IniFile.h"
#include "link/ImageTransfer.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "ops/RadioCommands.h"
#include "pages/DialogUnits.h"
#include "pages/PageHost.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTabBar;
class QTimer;

namespace dp {

class CChartWindow;
struct AlignHost;

struct MainDlgOptions {
    // --full: not cut to the header strip, tabs switch the page, "Write" and "Sql Fine" kept.
    bool full = false;
    PortLister listPorts = ListSerialPorts;  // for the Port Setting dialog
    // The records of the radio commands; null: none kept, `recordsUnavailable` says why.
    std::shared_ptr<Recorder> recorder;
    std::string recordsUnavailable;
};

class CMainDlg : public QDialog {
    Q_OBJECT
public:
    CMainDlg(CalibData& data, LinkState& link, const ProgramPaths& paths, const IniFile& ini,
             PortSearch& search, Presenters presenters, MainDlgOptions options,
             QWidget* parent = nullptr);
    ~CMainDlg() override;  // destroys the pages in slot order, each committing first

    // Start-up: menu items 32796 and 32783 deleted, page setup, New, port search started.
    bool OnInitDialog();

    // Runs a menu command by id, as choosing its item does; false for an unknown id.
    bool OnCommand(int command);
    // The command update of the menu: Save, Save As, Write Power and Write need a loaded image
    // or a current file.
    bool IsCommandEnabled(int command) const;

    QMenuBar* MenuBar() const { return menuBar_; }
    QLineEdit* PortField() const { return portField_; }
    QLineEdit* PttField() const { return pttField_; }
    QLineEdit* PromptField() const { return promptField_; }
    QLineEdit* FileNameField() const { return fileNameField_; }
    QFrame* HeaderLine() const { return headerLine_; }
    QTabBar* TabControl() const { return tabControl_; }
    QLabel* PagePlaceholder() const { return placeholder_; }
    CPageBase* Page(int slot) const { return pages_[slot].get(); }
    QRect PageRect() const { return pageRect_; }
    Radio& RadioLink() { return radio_; }
    QtLinkUi& Ui() { return ui_; }
    // The worker of Read, Write and Write Power; its signals tell how far a transfer has got.
    BackgroundTask& Transfers() { return operations_.Transfers(); }
    // Read, Write, Write Power and the read an alignment starts from, with their records.
    RadioPresenter& Operations() { return operations_; }
    // The chart window once View > Charts... has opened it, else null.
    CChartWindow* Charts() const;
    // The records of the radio commands run in this window, and the serial typed in.
    WindowRecords& Records() { return records_; }

    // Opens a parameter file as File > Open does once its dialog has given the path: first the
    // question about changed data, then the file's checks and messages. For a file named on the
    // command line or dropped on the window.
    void OpenFile(const std::filesystem::path& path);

    // The pages committed, whether the buffers differ from what the last New, Open, Save,
    // Save As or successful Read left.
    bool HasUnsavedChanges();

signals:
    // A page committed its grid, or New, Open or Read replaced the buffers.
    void BuffersChanged();

protected:
    // Closing asks first when the data has changed; Cancel keeps the window open.
    void closeEvent(QCloseEvent* event) override;
    // One local file dragged over the window is offered to open; anything else is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void SetupPages();
    void CutToHeaderStrip();
    // again: after the found port has gone away, a new search in place of the ended one.
    void StartPortSearch(bool again = false);
    void OnInitMenuPopup(QMenu& popup);
    void OnTabSelChange();
    void ReloadPages();
    void DestroyPages();
    void CommitPages();
    void RememberSavedBytes();
    // Before changed data is replaced or closed away: Save, Discard or Cancel. True when the
    // command may go on (saved, or discarded).
    bool OfferToSave();
    void NewFile();
    void LoadFile(const std::filesystem::path& path);
    bool SaveFile();
    bool SaveFileAs();
    std::optional<std::filesystem::path> ChooseFile(const FileDialogRequest& request);

    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFileExport();
    void OnProgramRead();
    void OnProgramWrite();
    void OnProgramWritePower();
    void OnProgramSqlFine();
    void OnAlignRelease();
    void OnAlignPower();
    void OnAlignReceiver();
    void OnStationRun();
    void OnAlignModulation();
    void OnAlignReceiverAudio();
    void RunModulationDialog(std::vector<TableId> tables, bool& unwritten);
    // Stops the timers of the measuring pages (their polls would share the port with a job on
    // the worker); the caller starts them again.
    std::vector<QTimer*> PauseMeasuringPages();
    // What an Align dialog uses of the window, with `write` for its write button.
    // `unwritten`: set while the values the dialog found are in the buffers only.
    AlignHost MakeAlignHost(std::function<void()> write, bool& unwritten);
    // The radio's serial in the title, when one is known.
    void ShowRadio();
    void OnSettingPort();
    void OnHelpAbout();
    void OnViewCharts();
    // Beside this window where the screen has room for the chart window.
    void PlaceChartsBeside();
    void OnRecordsSerial();
    void OnRecordsHistory();
    void OnRecordsOperator();
    void OnRecordsLineQuality();
    // The records' primary store, or nullptr once the reason there is none has been shown.
    RecordStore* PrimaryStoreOrShow();
    // A record's set as the current file: written beside the other parameter files as
    // DATA/records/record-ID-before|after.dat, then opened as File > Open opens one.
    void OpenRecordSet(RecordStore& store, std::int64_t id, bool after);
    bool ImageOrFileCurrent() const;

    struct CommandEntry {
        int command;
        void (CMainDlg::*handler)();
    };
    static const CommandEntry kCommands[];

    CalibData& data_;
    LinkState& link_;
    const ProgramPaths& paths_;
    const IniFile& ini_;
    PortSearch& search_;
    Presenters presenters_;
    MainDlgOptions options_;
    QtLinkUi ui_;
    Radio radio_;
    WindowRecords records_;
    RadioPresenter operations_;
    // An alignment's values are in the buffers but not yet in the radio (Read asks first).
    bool powerUnwritten_ = false;
    bool receiverUnwritten_ = false;
    bool modulationUnwritten_ = false;
    bool receiverAudioUnwritten_ = false;

    DialogBaseUnits units_;
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;  // everything below the menu; dialog units count from here
    QLineEdit* portField_ = nullptr;
    QLineEdit* pttField_ = nullptr;
    QLineEdit* promptField_ = nullptr;
    QLineEdit* fileNameField_ = nullptr;
    QFrame* headerLine_ = nullptr;
    QFrame* tabPane_ = nullptr;
    QTabBar* tabControl_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QRect pageRect_;
    std::array<std::unique_ptr<CPageBase>, kPageSlots> pages_;
    FreqBlockBuffer savedFreqBlock_{};
    ImageBuffer savedImage_{};
    QPointer<CChartWindow> charts_;
};

}  // namespace dp
