// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CMainDlg.h"

#include <atomic>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include "align/ModulationAlignment.h"
#include "app/CAboutDlg.h"
#include "app/CAlignModulationDlg.h"
#include "app/CAlignPowerDlg.h"
#include "app/CAlignReceiverDlg.h"
#include "app/CChartWindow.h"
#include "app/CLineQualityDlg.h"
#include "app/CPortSettingDlg.h"
#include "app/CProgressDlg.h"
#include "app/CRecordsHistoryDlg.h"
#include "app/CStationDlg.h"
#include "app/ElidingLineEdit.h"
#include "app/EnterEscapeFilter.h"
#include "app/MainMenu.h"
#include "app/PortAdvice.h"
#include "app/ProgramIcon.h"
#include "app/WindowPlacement.h"
#include "app/WorkerLinkUi.h"
#include "data/Backup.h"
#include "data/ParamFile.h"
#include "link/ImageTransfer.h"
#include "link/ModeRelease.h"
#include "link/PortSetting.h"
#include "ops/RadioCommands.h"
#include "pages/AutoMeasurePage.h"
#include "records/LineStats.h"
#include "records/RecordSets.h"
#include "records/RecordsLocation.h"
#include "res/resource.h"

namespace dp {

namespace {

// Dialog 169 in dialog units. The template's own size is ours: wide and high enough for the
// tab control.
constexpr int kDialogWidth = 402;
constexpr int kDialogHeight = 342;

// Places one read-only field of the header and its label, in dialog units. The label runs from
// labelX up to kLabelGap before x, so for "Port" it is 91 - 63 - 3 = 25 units wide.
struct StatusField {
    int id;
    const char* label;
    int labelX;
    int x, y, width, height;
};

constexpr StatusField kPortField{IDC_EDIT_PORT, "Port", 63, 91, 7, 38, 12};
constexpr StatusField kPttField{IDC_EDIT_PTT, "PTT", 136, 165, 7, 56, 12};
constexpr StatusField kPromptField{IDC_EDIT_PROMPT, "Prompt", 230, 259, 7, 72, 12};
constexpr StatusField kFileNameField{IDC_EDIT_FILE_NAME, "File Name", 51, 91, 25, 239, 12};
constexpr int kLabelGap = 3;  // between a right-aligned label and its field

constexpr DluRect kHeaderLineDu{7, 47, 387, 1};
constexpr DluRect kTabControlDu{0, 54, 402, 288};
constexpr DluRect kPlaceholderDu{8, 74, 386, 258};
// The page rectangle: the placeholder's client rectangle, left edge 20 and top edge 30 pixels in.
constexpr int kPageInsetLeft = 20;
// Applied to the top left corner only. The right and bottom edges of the placeholder stay, so a
// page is this much smaller than the placeholder, not shifted by it.
constexpr int kPageInsetTop = 30;

// The tab control ends in two "Sql Fine" tabs that have no page.
constexpr const char* kSqlFineTab = "Sql Fine";

constexpr const char* kParamFilter = "Param Files (*.dat)";
// Between the main window and the chart window beside it.
constexpr int kChartsGap = 8;
constexpr const char* kTextFilter = "Data Files (*.txt)";
constexpr const char* kDefaultFileName = "Param";

QString Id(int id) { return QString::number(id); }

// The one local file a drag carries; none when it carries anything else or several.
std::optional<std::filesystem::path> DraggedFile(const QMimeData* mime) {
    // Used for the drag as well as the drop, so the cursor accepts exactly what dropEvent will
    // open. Two files, or a link to something remote, give nothing.
    if (!mime || !mime->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return std::filesystem::path(urls.front().toLocalFile().toStdString());
}

}  // namespace

// Maps each menu command to its handler. OnCommand searches it for menu items and keyboard
// shortcuts alike, so a new command needs a line here, besides its menu item, before it does
// anything.
const CMainDlg::CommandEntry CMainDlg::kCommands[] = {
    {ID_FILE_NEW, &CMainDlg::OnFileNew},
    {ID_FILE_OPEN, &CMainDlg::OnFileOpen},
    {ID_FILE_SAVE, &CMainDlg::OnFileSave},
    {ID_FILE_SAVE_AS, &CMainDlg::OnFileSaveAs},
    {ID_FILE_EXPORT, &CMainDlg::OnFileExport},
    {ID_PROGRAM_READ, &CMainDlg::OnProgramRead},
    {ID_PROGRAM_WRITE, &CMainDlg::OnProgramWrite},
    {ID_PROGRAM_WRITE_POWER, &CMainDlg::OnProgramWritePower},
    {ID_PROGRAM_SQL_FINE, &CMainDlg::OnProgramSqlFine},
    {ID_ALIGN_RELEASE, &CMainDlg::OnAlignRelease},
    {ID_SETTING_PORT, &CMainDlg::OnSettingPort},
    {ID_HELP_ABOUT, &CMainDlg::OnHelpAbout},
    {ID_VIEW_CHARTS, &CMainDlg::OnViewCharts},
    {ID_ALIGN_POWER, &CMainDlg::OnAlignPower},
    {ID_ALIGN_RECEIVER, &CMainDlg::OnAlignReceiver},
    {ID_STATION_RUN, &CMainDlg::OnStationRun},
    {ID_ALIGN_MODULATION, &CMainDlg::OnAlignModulation},
    {ID_ALIGN_RECEIVER_AUDIO, &CMainDlg::OnAlignReceiverAudio},
    {ID_RECORDS_SERIAL, &CMainDlg::OnRecordsSerial},
    {ID_RECORDS_HISTORY, &CMainDlg::OnRecordsHistory},
    {ID_RECORDS_OPERATOR, &CMainDlg::OnRecordsOperator},
    {ID_RECORDS_LINE_QUALITY, &CMainDlg::OnRecordsLineQuality},
};

// Wires the window to its collaborators and builds the controls, but makes no pages and loads no
// file: OnInitDialog does that and has to be called afterwards. The hooks given to operations_ let
// it commit pages, pause measuring, ask about unsaved work and refresh the window. data, link, ini
// and search are kept by reference or pointer-like use and must outlive the window.
CMainDlg::CMainDlg(CalibData& data, LinkState& link, const ProgramPaths& paths, const IniFile& ini,
                   PortSearch& search, Presenters presenters, MainDlgOptions options,
                   QWidget* parent)
    : QDialog(parent),
      data_(data),
      link_(link),
      paths_(paths),
      ini_(ini),
      search_(search),
      presenters_(std::move(presenters)),
      options_(std::move(options)),
      ui_(this, presenters_.showMessage),
      radio_{data, link, ui_},
      records_(options_.recorder, options_.recordsUnavailable),
      operations_(*this, data, link, ui_, records_, paths.DataFolder,
                  RadioPresenterHooks{
                      .commitPages = [this] { CommitPages(); },
                      .pauseMeasuring = [this]() -> std::function<void()> {
                          // Stops the timers at once and hands back the function that starts them
                          // again. Only timers that were running are captured, so a page that was
                          // not measuring does not begin to.
                          return [paused = PauseMeasuringPages()] {
                              for (QTimer* timer : paused) timer->start();
                          };
                      },
                      .mayReplaceBuffers = [this] { return OfferToSave(); },
                      .buffersReplaced =
                          [this] {
                              // Bytes that have just replaced the buffers count as the saved
                              // state, so they do not raise the save question. The pages are then
                              // reloaded to show them.
                              RememberSavedBytes();
                              ReloadPages();
                          },
                      .portLost = [this] { StartPortSearch(true); },
                      .radioChanged = [this] { ShowRadio(); },
                  }) {
    setObjectName(Id(IDD_MAIN_DIALOG));
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    new EnterEscapeFilter(this);
    CreateControls();
    // Takes up the operator name that OnRecordsOperator wrote under the same section and key.
    if (auto name = ini_.Read(kRecordsSection, kOperatorKey)) records_.SetOperator(*name);
}

CMainDlg::~CMainDlg() {
    // The pages' last commits need no redraw of a window that closes with this one.
    delete charts_;
    // Explicitly here, while the rest of the window still exists: the pages commit through it and
    // were given radio_. The chart window had to go first, since it listens to BuffersChanged.
    DestroyPages();
    // The window lets go of the radio: whatever mode is still on (a page's own ends with it)
    // is ended before the program goes on to close the port.
    EndOutstandingStart(radio_);
}

// Builds the menu, the shortcuts and the fixed layout. The pages are not made here, because
// OnInitDialog may first take items out of the menu.
void CMainDlg::CreateControls() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(Id(IDR_MAIN_MENU));
    menuBar_->setNativeMenuBar(false);
    BuildMenu(*menuBar_, MainMenuItems());
    for (QAction* top : menuBar_->actions()) {
        QMenu* popup = top->menu();
        if (!popup) continue;
        // Items are enabled or greyed each time a menu opens, so nothing has to update them when a
        // file is loaded or saved.
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { OnInitMenuPopup(*popup); });
        for (QAction* item : popup->actions()) {
            const int command = CommandOf(*item);
            connect(item, &QAction::triggered, this, [this, command] { OnCommand(command); });
        }
    }
    // The accelerators the menu texts name after their tab ("\tCtrl+S"); like the menu, a key
    // runs only a command that is offered.
    for (const MenuItem& item : MainMenuItems()) {
        // Takes what follows the tab, so "Save\tCtrl+S" yields "Ctrl+S". A text without a tab
        // yields an empty string and gets no shortcut.
        const QString key = QString::fromUtf8(item.text).section(QLatin1Char('\t'), 1);
        if (key.isEmpty()) continue;
        const int command = item.command;
        new QShortcut(QKeySequence(key, QKeySequence::PortableText), this, [this, command] {
            // Both checks run at the key press. FindCommand fails for items that OnInitDialog
            // removed, and the enabled state is asked afresh because the one on the menu item is
            // only updated when its menu opens.
            if (FindCommand(*menuBar_, command) && IsCommandEnabled(command)) OnCommand(command);
        });
    }
    const int menuHeight = menuBar_->sizeHint().height();

    client_ = new QWidget(this);
    // The font comes before the units: they are measured from it, and every rectangle below is
    // scaled by them. Another font or size would resize the whole window.
    client_->setFont(QFont(QStringLiteral("Times New Roman"), 9));
    units_ = BaseUnitsOf(client_->font(), client_);
    const QRect clientRect = MapDialogRect(units_, {0, 0, kDialogWidth, kDialogHeight});
    client_->setGeometry(0, menuHeight, clientRect.width(), clientRect.height());
    menuBar_->setGeometry(0, 0, clientRect.width(), menuHeight);

    // Sets up one header field and its label from the table entry. The caller creates the edit, so
    // a field can be of a special kind, as the port field is.
    auto makeField = [this](const StatusField& layout, QLineEdit* field) {
        auto* label = new QLabel(QString::fromUtf8(layout.label), client_);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(MapDialogRect(
            units_,
            {layout.labelX, layout.y, layout.x - layout.labelX - kLabelGap, layout.height}));
        field->setObjectName(Id(layout.id));
        field->setReadOnly(true);
        field->setAlignment(Qt::AlignCenter);
        field->setGeometry(
            MapDialogRect(units_, {layout.x, layout.y, layout.width, layout.height}));
        return field;
    };
    // A port may be a long /dev/serial/by-id/ link: its field keeps both ends in view.
    portField_ = makeField(kPortField, new ElidingLineEdit(client_));
    pttField_ = makeField(kPttField, new QLineEdit(client_));
    promptField_ = makeField(kPromptField, new QLineEdit(client_));
    fileNameField_ = makeField(kFileNameField, new QLineEdit(client_));

    headerLine_ = new QFrame(client_);
    headerLine_->setObjectName(Id(IDC_LINE_HEADER));
    headerLine_->setFrameShape(QFrame::HLine);
    headerLine_->setFrameShadow(QFrame::Sunken);
    QRect line = MapDialogRect(units_, kHeaderLineDu);
    line.setHeight(qMax(2, line.height()));  // an etched line is two pixels, dark over light
    headerLine_->setGeometry(line);

    const QRect tabRect = MapDialogRect(units_, kTabControlDu);
    tabPane_ = new QFrame(client_);
    tabPane_->setFrameShape(QFrame::StyledPanel);
    tabControl_ = new QTabBar(client_);
    tabControl_->setObjectName(Id(IDC_TAB_PAGES));
    tabControl_->setExpanding(false);
    tabControl_->setUsesScrollButtons(true);
    tabControl_->setDrawBase(false);
    tabControl_->setGeometry(tabRect);
    // Connected before the tabs exist; SetupPages blocks the signal while it inserts them.
    connect(tabControl_, &QTabBar::currentChanged, this, [this] { OnTabSelChange(); });

    placeholder_ = new QLabel(QStringLiteral("Static"), client_);
    placeholder_->setObjectName(Id(IDC_PAGE_PLACEHOLDER));
    placeholder_->setGeometry(MapDialogRect(units_, kPlaceholderDu));
    // The placeholder is never shown. SetupPages reads its size to place the pages.
    placeholder_->hide();

    // The client area starts below the menu bar, so its height is added to the menu's. The size is
    // fixed, and CutToHeaderStrip may shorten it later.
    setFixedSize(clientRect.width(), menuHeight + clientRect.height());
    setAcceptDrops(true);
}

// Second stage of construction, in an order that matters: the menu is trimmed first, the pages are
// made next, NewFile then fills them through ReloadPages, and the port search starts once the
// window can show what it finds.
bool CMainDlg::OnInitDialog() {
    if (!options_.full) {
        DeleteMenuItemByCommand(*menuBar_, ID_PROGRAM_WRITE);
        DeleteMenuItemByCommand(*menuBar_, ID_PROGRAM_SQL_FINE);
    }
    SetupPages();
    NewFile();
    StartPortSearch();
    return true;
}

// Connects the header fields, inserts the tabs, and creates one page per slot. Slots for which
// CreatePage returns nothing stay empty, so every loop over pages_ has to test for null.
void CMainDlg::SetupPages() {
    ui_.AttachFields(portField_, pttField_, promptField_, fileNameField_);
    ui_.SetPortName(link_.PortName());

    // rect() starts at 0,0, so the inset is relative to the placeholder's own corner. Moving the
    // left edge keeps the right one: a width of 600 becomes 580.
    pageRect_ = placeholder_->rect();
    pageRect_.setLeft(pageRect_.left() + kPageInsetLeft);
    pageRect_.setTop(pageRect_.top() + kPageInsetTop);

    {
        // Inserting tabs changes the current index, which would call OnTabSelChange before any
        // page exists.
        const QSignalBlocker quiet(tabControl_);
        // This tab goes in first and is pushed to the right by each page tab inserted before it.
        // The last insert puts the second one beside it, so the page tabs hold indexes 0 to
        // kPageSlots - 1 and match the slots.
        tabControl_->insertTab(0, QString::fromUtf8(kSqlFineTab));
        int position = 0;
        for (const PageSlot& slot : PageSlots())
            tabControl_->insertTab(position++, QString::fromUtf8(slot.tabText));
        tabControl_->insertTab(position, QString::fromUtf8(kSqlFineTab));
    }
    // The tab strip sits at the top of the control; the pane frames the pages below it.
    const int stripHeight = tabControl_->sizeHint().height();
    const QRect tabRect = tabControl_->geometry();
    // The pane begins two pixels above the lower edge of the strip so that the tabs and the frame
    // overlap, and lower() puts it behind the other controls so it does not cover them.
    tabPane_->setGeometry(tabRect.adjusted(0, stripHeight - 2, 0, 0));
    tabPane_->lower();

    for (int slot = 0; slot < kPageSlots; ++slot) {
        pages_[slot] = CreatePage(slot, radio_, tabControl_);
        CPageBase* page = pages_[slot].get();
        if (!page) continue;
        // Connected before the page's OnInitDialog, so a commit made during its setup is passed on
        // as well. One signal forwards to the other, and an open chart window redraws from it.
        connect(page, &CPageBase::Committed, this, &CMainDlg::BuffersChanged);
        connect(page, &CPageBase::Stored, this,
                [this](const std::vector<ImageRange>& ranges) { operations_.PageStored(ranges); });
        page->OnInitDialog();
        page->setGeometry(pageRect_);
        // The pages lie on top of each other in the same rectangle; only the one of the first tab
        // starts out visible.
        page->setVisible(slot == 0);
        page->update();
    }
    // The tab inserted first stayed current while it was pushed to the end, so the first page's
    // tab has to be selected explicitly.
    tabControl_->setCurrentIndex(0);

    if (!options_.full) CutToHeaderStrip();
}

// Shrinks the window to the part above the header line. The tabs and pages still exist below the
// edge, but out of sight. mapTo converts the line's position to window coordinates, which include
// the menu bar.
void CMainDlg::CutToHeaderStrip() {
    const int lineTop = headerLine_->mapTo(this, QPoint(0, 0)).y();
    setFixedSize(width(), lineTop - 1);
}

// Starts or restarts the background search. Its callbacks may run on the search thread and must
// not touch the window there: they queue a call on qApp, and the queued call checks self again
// before using it.
void CMainDlg::StartPortSearch(bool again) {
    // The search thread only posts; the window may be gone by the time a post arrives.
    QPointer<CMainDlg> self(this);
    auto found = [self](const std::string& portName) {
        QMetaObject::invokeMethod(
            qApp,
            [self, portName] {
                if (!self) return;
                self->ui_.SetPortName(portName);
                self->ShowRadio();
            },
            Qt::QueuedConnection);
    };
    // A user whom every port refuses learns once per search why nothing is found.
    auto told = std::make_shared<std::atomic<bool>>(false);
    auto roundFailed = [self, told](const ProbeReport& report) {
        // The report is tested before the flag is set, so a round that failed for another reason
        // does not use up the one message. exchange returns the old value, which makes later
        // rounds return here.
        if (!NoPortOpenedForPermission(report) || told->exchange(true)) return;
        QMetaObject::invokeMethod(
            qApp,
            [self, report] {
                if (self) self->ui_.ShowMessage(SearchPermissionMessage(report));
            },
            Qt::QueuedConnection);
    };
    if (again)
        search_.Restart(found, roundFailed);
    else
        search_.Start(found, roundFailed);
}

// Sets the enabled state of the items just before the menu shows. For an entry that opens a
// submenu, the state is set on the first item of that submenu; separators and empty submenus are
// passed over.
void CMainDlg::OnInitMenuPopup(QMenu& popup) {
    // A copy: an update handler may change the popup while it is walked.
    const QList<QAction*> items = popup.actions();
    for (QAction* item : items) {
        if (item->isSeparator()) continue;
        QAction* target = item;
        if (item->menu()) {
            if (item->menu()->actions().isEmpty()) continue;
            target = item->menu()->actions().front();
        }
        target->setEnabled(IsCommandEnabled(CommandOf(*target)));
    }
}

// True once there is something to save or write: an image in memory or a file with a path.
bool CMainDlg::ImageOrFileCurrent() const {
    return data_.ImageLoaded || !data_.CurrentFilePath.empty();
}

// Commands not named here are always offered. Shortcuts ask this as well, so a rule added here
// covers both ways in.
bool CMainDlg::IsCommandEnabled(int command) const {
    switch (command) {
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
        case ID_PROGRAM_WRITE_POWER:
        case ID_PROGRAM_WRITE: return ImageOrFileCurrent();
        default: return true;
    }
}

// Runs the handler of the command and reports whether there was one. An unknown id does nothing
// and gives false.
bool CMainDlg::OnCommand(int command) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.command != command) continue;
        (this->*entry.handler)();
        return true;
    }
    return false;
}

void CMainDlg::OnTabSelChange() {
    const int selected = tabControl_->currentIndex();
    // The two "Sql Fine" tabs have indexes from kPageSlots up and own no page, so choosing one
    // leaves the page shown before in place.
    if (!options_.full || selected < 0 || selected >= kPageSlots || !pages_[selected]) return;
    for (int slot = 0; slot < kPageSlots; ++slot)
        if (pages_[slot]) pages_[slot]->setVisible(slot == selected);
}

// Brings the pages in line with the buffers after these were replaced, then announces it so that
// the chart window redraws too. Anything that changes data_ behind the pages has to end here.
void CMainDlg::ReloadPages() {
    for (auto& page : pages_)
        if (page) page->ReloadFromBuffers();
    emit BuffersChanged();
}

void CMainDlg::DestroyPages() {
    for (auto& page : pages_) {
        if (!page) continue;
        // OnDestroy is called while the page object is still whole, and reset() then deletes it
        // and leaves a null that later loops skip.
        page->OnDestroy();
        page.reset();
    }
}

// Moves what the pages hold into data_. It runs before anything that compares, aligns or transfers
// the buffers, since edits still in a page would otherwise be missed.
void CMainDlg::CommitPages() {
    for (auto& page : pages_)
        if (page) page->CommitToBuffers();
}

// Takes copies of both buffers as the state to compare with. Called after each successful load,
// save or read; leaving it out after a save would make the window ask about changes already on
// disk.
void CMainDlg::RememberSavedBytes() {
    savedFreqBlock_ = data_.FreqBlock;
    savedImage_ = data_.ParamImage;
}

// Not a pure question: it commits the pages first, so a value typed but not yet in the buffers
// counts as a change. It compares bytes, so a value changed and then set back is no change.
bool CMainDlg::HasUnsavedChanges() {
    CommitPages();
    return data_.FreqBlock != savedFreqBlock_ || data_.ParamImage != savedImage_;
}

// Returns whether the caller may go on and replace or drop the data. Save goes on only if the file
// was really written, so a failed save or a cancelled file choice stops the caller just as Cancel
// does. Without a presenter to ask, it goes on.
bool CMainDlg::OfferToSave() {
    if (!presenters_.askToSave || !HasUnsavedChanges()) return true;
    const QString name = data_.CurrentFilePath.empty()
                             ? QStringLiteral("the calibration data")
                             : QString::fromStdString(data_.CurrentFilePath);
    switch (presenters_.askToSave(this, QStringLiteral("Save the changes to %1?").arg(name))) {
        case SaveAnswer::Save: return SaveFile();
        case SaveAnswer::Discard: return true;
        case SaveAnswer::Cancel: return false;
    }
    // Reached only by a value outside the three answers; stopping is the choice that loses no
    // data.
    return false;
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    if (!OfferToSave()) {
        // Ignoring the event keeps the window open with the edits intact.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// A cancelled dialog and a missing file presenter look the same to the callers: no path, nothing
// done.
std::optional<std::filesystem::path> CMainDlg::ChooseFile(const FileDialogRequest& request) {
    if (!presenters_.chooseFile) return std::nullopt;
    return presenters_.chooseFile(this, request);
}

void CMainDlg::OnFileNew() {
    if (OfferToSave()) NewFile();
}

// Loads the default set without asking about unsaved work; OnFileNew asks first, and OnInitDialog
// has nothing to lose yet. The window is refreshed before the message, so it already shows the new
// state behind it.
void CMainDlg::NewFile() {
    const FileResult loaded = NewParamFile(data_, paths_.DefaultFile.parent_path());
    RememberSavedBytes();
    ui_.SetFileName(data_.CurrentFilePath);
    ui_.SetPrompt("");
    ReloadPages();
    // Said at start and at every New: without the default set nothing is repaired.
    if (!loaded.ok) ui_.ShowMessage(loaded.message);
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (DraggedFile(event->mimeData())) event->acceptProposedAction();
}

void CMainDlg::dragMoveEvent(QDragMoveEvent* event) {
    if (DraggedFile(event->mimeData())) event->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* event) {
    const auto path = DraggedFile(event->mimeData());
    if (!path) return;
    // The path is copied into the timer's function because the mime data belongs to the drag and
    // is gone by the time OpenFile runs.
    event->acceptProposedAction();
    // The drag source waits for the drop to end: the question and messages come after it.
    QTimer::singleShot(0, this, [this, file = *path] { OpenFile(file); });
}

void CMainDlg::OnFileOpen() {
    // The save question comes before the file dialog, so Cancel ends the command before a file is
    // chosen.
    if (!OfferToSave()) return;
    const auto path = ChooseFile({FileDialogRequest::Kind::Open, paths_.DataFolder, QString(),
                                  QString::fromUtf8(kParamFilter), QStringLiteral("dat")});
    if (path) LoadFile(*path);
}

// The way in for a path that is already known, such as a dropped file. It asks about unsaved work
// and then loads.
void CMainDlg::OpenFile(const std::filesystem::path& path) {
    if (OfferToSave()) LoadFile(path);
}

// Replaces the data without asking; callers go through OfferToSave first. When the file cannot be
// opened, the message is shown and the saved state, the name and the pages are left alone.
void CMainDlg::LoadFile(const std::filesystem::path& path) {
    const FileResult result = OpenParamFile(data_, path);
    if (!result.ok) {
        ui_.ShowMessage(result.message);
        return;
    }
    RememberSavedBytes();
    ui_.SetFileName(data_.CurrentFilePath);
    ReloadPages();
}

void CMainDlg::OnFileSave() { SaveFile(); }

// True only when the bytes reached a file. Data without a path is sent on to SaveFileAs, so a
// cancelled choice there comes back as false and OfferToSave stops.
bool CMainDlg::SaveFile() {
    if (data_.CurrentFilePath.empty()) return SaveFileAs();
    const FileResult result = SaveParamFile(data_);
    if (!result.ok) {
        ui_.ShowMessage(result.message);
        return false;
    }
    RememberSavedBytes();
    return true;
}

void CMainDlg::OnFileSaveAs() { SaveFileAs(); }

bool CMainDlg::SaveFileAs() {
    const auto path = ChooseFile({FileDialogRequest::Kind::Save, paths_.DataFolder,
                                  QString::fromUtf8(kDefaultFileName),
                                  QString::fromUtf8(kParamFilter), QStringLiteral("dat")});
    if (!path) return false;
    const FileResult result = SaveParamFileAs(data_, *path);
    if (!result.ok) {
        ui_.ShowMessage(result.message);
        return false;
    }
    // The new file now holds these bytes and data_ carries its path, so the saved state and the
    // name in the header are updated together.
    RememberSavedBytes();
    ui_.SetFileName(data_.CurrentFilePath);
    return true;
}

void CMainDlg::OnFileExport() {
    const auto path = ChooseFile({FileDialogRequest::Kind::Save, paths_.DataFolder,
                                  QString::fromUtf8(kDefaultFileName),
                                  QString::fromUtf8(kTextFilter), QStringLiteral("txt")});
    if (!path) return;
    // A failed export is reported: a missing file should not look like a written one.
    const FileResult result = ExportParamFile(data_, *path);
    if (!result.ok) ui_.ShowMessage(result.message);
}

// Stops the timers of the measuring pages and returns those it stopped. The cast gives null for an
// empty slot or another kind of page, and an idle timer is left out, so restarting the list brings
// back exactly the earlier state.
std::vector<QTimer*> CMainDlg::PauseMeasuringPages() {
    std::vector<QTimer*> paused;
    for (auto& page : pages_) {
        auto* measuring = dynamic_cast<CAutoMeasurePage*>(page.get());
        if (!measuring || !measuring->AutoTimer().isActive()) continue;
        measuring->AutoTimer().stop();
        paused.push_back(&measuring->AutoTimer());
    }
    return paused;
}

// Asks first if any of the four kinds of alignment left values unwritten. Where there is no way to
// ask, the Read does not take place. A successful Read clears all four flags, because the radio's
// values have replaced what was found.
void CMainDlg::OnProgramRead() {
    // What an alignment found lives only in the window until it is written: a Read would put
    // the radio's values over it.
    if ((powerUnwritten_ || receiverUnwritten_ || modulationUnwritten_ ||
         receiverAudioUnwritten_) &&
        !(presenters_.askYesNo &&
          presenters_.askYesNo(this, QStringLiteral("The values the alignment found are not "
                                                    "written to the radio. Read replaces them "
                                                    "with the radio's values. Read anyway?"))))
        return;
    // Takes the focus out of whichever page editor had it. repaint() draws at once instead of
    // waiting for the event loop, which a long transfer may keep busy.
    portField_->setFocus();
    repaint();
    if (operations_.Read())
        powerUnwritten_ = receiverUnwritten_ = modulationUnwritten_ = receiverAudioUnwritten_ =
            false;
}

void CMainDlg::OnProgramWrite() {
    portField_->setFocus();
    // The flags are cleared only on success, so after a failed write a later Read still warns.
    if (operations_.Write())
        powerUnwritten_ = receiverUnwritten_ = modulationUnwritten_ = receiverAudioUnwritten_ =
            false;
}

void CMainDlg::OnProgramWritePower() {
    // This writes the power tables only, so the receiver, modulation and receiver audio flags keep
    // their state.
    if (operations_.WritePower()) powerUnwritten_ = false;
}

// Ends every test mode on the open port and lists the answer to each. It needs a port, and it says
// when one is missing rather than reporting modes it could not reach.
void CMainDlg::OnAlignRelease() {
    if (!link_.PortHandle()) {
        ui_.ShowMessage("No radio port is open: nothing to release.");
        return;
    }
    std::string text = "End record of every test mode:";
    bool all = true;
    for (const ModeEnd& end : EndEveryTestMode(link_)) {
        std::string name;
        link_.ModeNames.Lookup(end.mode.cmd, name);
        text += "\n" + name + ": " + (end.acknowledged ? "acknowledged" : "not acknowledged");
        // One missing acknowledgement turns the total false and adds the warning below, although
        // the other modes are still ended and listed.
        all &= end.acknowledged;
    }
    ui_.SetPtt("");
    if (!all)
        text += "\nThe radio may still be keyed: check its port and power, then release again.";
    ui_.ShowMessage(text);
}

// Gathers what an alignment dialog needs from the window. unwritten is one of the window's flags,
// captured by reference: a change of the buffers sets it, and the write function passed in clears
// it after a successful write. The reference must stay valid as long as the host is used, which a
// member of the window does.
AlignHost CMainDlg::MakeAlignHost(std::function<void()> write, bool& unwritten) {
    return AlignHost{
        .data = data_,
        .link = link_,
        .windowUi = ui_,
        .ini = ini_,
        .chooseFile = presenters_.chooseFile,
        .askYesNo = presenters_.askYesNo,
        .radioSet =
            [this](QWidget* parent, std::span<const TableId> written) {
                return operations_.RadioSetToAlignFrom(parent, written);
            },
        .buffersChanged =
            [this, &unwritten] {
                ReloadPages();
                unwritten = true;
            },
        .write = std::move(write),
        .records = &records_,
        .dataFolder = paths_.DataFolder,
    };
}

void CMainDlg::OnAlignPower() {
    // The alignment owns the port until it ends.
    CommitPages();
    // Stopped before the dialog opens, so that a page timer does not send on the port in the
    // middle of an alignment, and started again once the dialog has closed.
    const std::vector<QTimer*> paused = PauseMeasuringPages();
    CAlignPowerDlg dialog(MakeAlignHost(
                              [this] {
                                  if (operations_.WritePower()) powerUnwritten_ = false;
                              },
                              powerUnwritten_),
                          this);
    presenters_.runModal(dialog);
    for (QTimer* timer : paused) timer->start();
}

// The same sequence as for power: commit, pause, run the dialog, resume. Its write covers the
// receiver tables and clears only the receiver flag.
void CMainDlg::OnAlignReceiver() {
    CommitPages();
    const std::vector<QTimer*> paused = PauseMeasuringPages();
    CAlignReceiverDlg dialog(MakeAlignHost(
                                 [this] {
                                     if (operations_.WriteTables(kReceiverTables))
                                         receiverUnwritten_ = false;
                                 },
                                 receiverUnwritten_),
                             this);
    presenters_.runModal(dialog);
    for (QTimer* timer : paused) timer->start();
}

// Runs the station dialog under the same commit and pause steps. Unlike the alignments it gets no
// unwritten flag: its buffer changes only reload the pages.
void CMainDlg::OnStationRun() {
    CommitPages();
    const std::vector<QTimer*> paused = PauseMeasuringPages();
    CStationDlg dialog(StationHost{.data = data_,
                                   .link = link_,
                                   .windowUi = ui_,
                                   .ini = ini_,
                                   .chooseFile = presenters_.chooseFile,
                                   .buffersChanged = [this] { ReloadPages(); },
                                   .records = &records_,
                                   .reportFolder = paths_.DataFolder / "reports",
                                   .backupFolder = BackupFolder(paths_.DataFolder),
                                   .dataFolder = paths_.DataFolder,
                                   .confirm = presenters_.askYesNo,
                                   .openReport =
                                       [](const std::filesystem::path& pdf) {
                                           QDesktopServices::openUrl(QUrl::fromLocalFile(
                                               QString::fromStdString(pdf.string())));
                                       }},
                       this);
    presenters_.runModal(dialog);
    for (QTimer* timer : paused) timer->start();
}

void CMainDlg::OnAlignModulation() {
    RunModulationDialog({std::begin(kModulationMenuTables), std::end(kModulationMenuTables)},
                        modulationUnwritten_);
}

void CMainDlg::OnAlignReceiverAudio() {
    RunModulationDialog({std::begin(kReceiverAudioTables), std::end(kReceiverAudioTables)},
                        receiverAudioUnwritten_);
}

// Shared by the modulation and the receiver audio command, which differ in their tables and in the
// flag they pass. The list is copied into the write function, so the same tables are offered for
// alignment and written afterwards.
void CMainDlg::RunModulationDialog(std::vector<TableId> tables, bool& unwritten) {
    CommitPages();
    const std::vector<QTimer*> paused = PauseMeasuringPages();
    CAlignModulationDlg dialog(MakeAlignHost(
                                   [this, tables, &unwritten] {
                                       if (operations_.WriteModulationFields(tables))
                                           unwritten = false;
                                   },
                                   unwritten),
                               tables, this);
    presenters_.runModal(dialog);
    for (QTimer* timer : paused) timer->start();
}

void CMainDlg::OnProgramSqlFine() { RunSqlFineDialog(radio_, nullptr); }

void CMainDlg::OnSettingPort() {
    // The search has to let go of the ports first, since the dialog is about to open one itself.
    search_.Stop();

    // "Open port fail!" gets the Linux advice when the device refused this user.
    class AdvisingUi : public LinkUi {
    public:
        AdvisingUi(QtLinkUi& ui, const LinkState& link) : ui_(ui), link_(link) {}
        void SetPrompt(const std::string& text) override { ui_.SetPrompt(text); }
        void SetPtt(const std::string& text) override { ui_.SetPtt(text); }
        void ShowMessage(const std::string& text) override {
            // The pointer is null until PortSetting exists, so a message sent while it is being
            // made passes through unchanged. Only the open failure with a refused permission is
            // reworded.
            if (setting && text == kOpenPortFailText &&
                setting->LastOpenError() == OpenError::PermissionDenied)
                ui_.ShowMessage(OpenPortFailWithPermissionAdvice(text, link_.PortName()));
            else
                ui_.ShowMessage(text);
        }
        const PortSetting* setting = nullptr;

    private:
        QtLinkUi& ui_;
        const LinkState& link_;
    };

    AdvisingUi advisingUi(ui_, link_);
    PortSetting setting(link_, advisingUi, ini_,
                        options_.listPorts ? options_.listPorts() : std::vector<std::string>{});
    // The two refer to each other: PortSetting needs the interface when it is made, so the pointer
    // back can only be set afterwards.
    advisingUi.setting = &setting;
    CPortSettingDlg dialog(setting, this);
    dialog.OnInitDialog();
    // Taken before the dialog runs, because accepting it may change the name in link_.
    const std::string before = link_.PortName();
    if (presenters_.runModal && presenters_.runModal(dialog) == QDialog::Accepted) {
        ui_.SetPortName(link_.PortName());
        // Another port: whichever radio is behind it, nothing of it is known yet.
        if (link_.PortName() != before) operations_.ForgetRadio();
    }
}

CChartWindow* CMainDlg::Charts() const { return charts_; }

void CMainDlg::OnViewCharts() {
    // Made at the first use and then kept, so later calls only bring it to the front, at the place
    // and size it was left.
    if (!charts_) {
        charts_ = new CChartWindow(data_, presenters_, paths_.DataFolder, this);
        charts_->SetLineStats([this](TableId table, const std::string& band) {
            Recorder* recorder = records_.Get();
            // The chart window asks for these figures on its own, so a missing recorder is
            // reported as the same exception that a failing store would raise.
            if (!recorder) throw RecordsError(records_.Unavailable());
            return LineStats(recorder->Primary(), table, band);
        });
        // Every commit and every reload emits this signal, so the charts follow edits without
        // looking at the pages.
        connect(this, &CMainDlg::BuffersChanged, charts_, &CChartWindow::Redraw);
        PlaceChartsBeside();
    }
    charts_->show();
    charts_->raise();
    charts_->activateWindow();
}

void CMainDlg::PlaceChartsBeside() {
    // Placed once, when made: where the person moves it afterwards, it stays.
    charts_->resize(charts_->sizeHint().expandedTo(charts_->minimumSizeHint()));
    const QScreen* screen = this->screen();
    if (!screen) return;
    // The chart window has no frame before it is first shown; it will get one like this one's.
    const QSize frame = frameGeometry().size() - geometry().size();
    charts_->move(PlaceBeside(frameGeometry(), charts_->size() + frame, screen->availableGeometry(),
                              kChartsGap));
}

// Offers the serial known so far for editing and stores the answer without surrounding blanks.
// Cancelling keeps the old one.
void CMainDlg::OnRecordsSerial() {
    const std::string port = link_.PortName();
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Radio serial"));
    dialog.setLabelText(port.empty() ? QStringLiteral("Serial number of the radio:")
                                     : QStringLiteral("Serial number of the radio on %1:")
                                           .arg(QString::fromStdString(port)));
    dialog.setTextValue(QString::fromStdString(operations_.Serial()));
    if (!presenters_.runModal || presenters_.runModal(dialog) != QDialog::Accepted) return;
    operations_.SetSerial(dialog.textValue().trimmed().toStdString());
}

void CMainDlg::OnRecordsOperator() {
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Operator"));
    dialog.setLabelText(
        QStringLiteral("Name of the operator in the records (empty: the login "
                       "name):"));
    dialog.setTextValue(QString::fromStdString(records_.Operator()));
    if (!presenters_.runModal || presenters_.runModal(dialog) != QDialog::Accepted) return;
    const std::string name = dialog.textValue().trimmed().toStdString();
    records_.SetOperator(name);
    // Also kept in the settings file, where the constructor reads it at the next start.
    ini_.Write(kRecordsSection, kOperatorKey, name);
}

// Shows the serial of the present radio in the title, as "... - radio 123", or the plain title
// when none is known. Called when the radio changes and when a search finds a port.
void CMainDlg::ShowRadio() {
    const std::string serial = operations_.Serial();
    setWindowTitle(serial.empty() ? QString::fromUtf8(kProgramTitle)
                                  : QStringLiteral("%1 - radio %2")
                                        .arg(QString::fromUtf8(kProgramTitle),
                                             QString::fromStdString(serial)));
}

// Returns the store or null, and on null the reason has already been shown, so callers just
// return. The store belongs to the recorder, not to the caller.
RecordStore* CMainDlg::PrimaryStoreOrShow() {
    Recorder* recorder = records_.Get();
    if (!recorder) {
        ui_.ShowMessage("No records: " + records_.Unavailable());
        return nullptr;
    }
    try {
        return &recorder->Primary();
    } catch (const RecordsError& failure) {
        ui_.ShowMessage(failure.what());
        return nullptr;
    }
}

void CMainDlg::OnRecordsHistory() {
    RecordStore* store = PrimaryStoreOrShow();
    if (!store) return;
    CRecordsHistoryDlg dialog(*store, operations_.Serial(), this, presenters_.runModal);
    // Filled before it is shown; the dialog does not appear with an empty list first.
    dialog.Refresh();
    // Accepting without a chosen record does nothing, and the test keeps Chosen() from being
    // dereferenced while empty.
    if (!presenters_.runModal || presenters_.runModal(dialog) != QDialog::Accepted ||
        !dialog.Chosen())
        return;
    OpenRecordSet(*store, dialog.Chosen()->id, dialog.Chosen()->after);
}

void CMainDlg::OnRecordsLineQuality() {
    RecordStore* store = PrimaryStoreOrShow();
    if (!store) return;
    CLineQualityDlg dialog(*store, presenters_, paths_.DataFolder, this);
    dialog.Refresh();
    if (presenters_.runModal) presenters_.runModal(dialog);
}

// Opens the bytes a record holds from before or after its change as an ordinary parameter file.
// They are written to a new file in the records folder, and that file is then opened, so the
// window has a real path to save to. The save question comes first, because the current data will
// be replaced.
void CMainDlg::OpenRecordSet(RecordStore& store, std::int64_t id, bool after) {
    if (!OfferToSave()) return;
    std::optional<dp::Record> record;
    try {
        record = store.Find(id);
    } catch (const RecordsError& failure) {
        ui_.ShowMessage(failure.what());
        return;
    }
    const char* which = after ? "after" : "before";
    const std::optional<WindowBytes>* set =
        record ? (after ? &record->after : &record->before) : nullptr;
    // Three cases end here: no such record, a record without that set, and a set whose size is not
    // that of the window. The last test guards PutWindow, which copies into a fixed range of the
    // image.
    if (!set || !*set || (*set)->size() != kWindowEnd - kWindowStart) {
        ui_.ShowMessage("Record " + std::to_string(id) + " has no set " + which + " it");
        return;
    }
    // The window over the default set, as Read leaves the rest of a file.
    auto file = std::make_unique<CalibData>();
    // Built in a CalibData of its own, so data_ and the pages stay untouched if the file cannot be
    // written.
    NewParamFile(*file, paths_.DefaultFile.parent_path());
    PutWindow(**set, file->ParamImage);
    const std::filesystem::path folder = paths_.DataFolder / "records";
    const std::string stem = "record-" + std::to_string(id) + "-" + which;
    std::filesystem::path path = folder / (stem + ".dat");
    // A file of an earlier opening may have been edited since: it is kept, and this one is
    // written beside it.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Tries record-12-after.dat, then record-12-after-2.dat, then -3, until a name is free. An
    // error from exists() counts as free and ends the loop; the save that follows then reports the
    // trouble.
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = folder / (stem + "-" + std::to_string(n) + ".dat");
    if (const FileResult saved = SaveParamFileAs(*file, path); !saved.ok) {
        ui_.ShowMessage(saved.message);
        return;
    }
    // From here on it is a normal open: data_ takes over the content and path of the new file, and
    // the saved state, the name and the pages follow as in LoadFile.
    const FileResult opened = OpenParamFile(data_, path);
    if (!opened.ok) {
        ui_.ShowMessage(opened.message);
        return;
    }
    RememberSavedBytes();
    ui_.SetFileName(data_.CurrentFilePath);
    ReloadPages();
}

void CMainDlg::OnHelpAbout() {
    CAboutDlg about(this);
    if (presenters_.runModal) presenters_.runModal(about);
}

}  // namespace dp
