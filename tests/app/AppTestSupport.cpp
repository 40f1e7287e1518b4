// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTestSupport.h"

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <atomic>

#include "app/MainMenu.h"

namespace dpapptest {

namespace fs = std::filesystem;

fs::path BuiltDefaultDat() { return fs::path(DP_BIN_DIR) / "Default.dat"; }

// Overwriting lets a folder that already has the file be reset to the built one; a failed copy
// throws and so ends the test.
void CopyDefaultDat(const fs::path& folder) {
    fs::copy_file(BuiltDefaultDat(), folder / "Default.dat", fs::copy_options::overwrite_existing);
}

// Each callback captures this object, so it must outlive the presenters made here. The queues and
// onModal are read when a question comes up, not now, so a test may fill them after the window is
// built.
dp::Presenters ScriptedPresenters::Make() {
    dp::Presenters made;
    made.showMessage = [this](QWidget*, const QString& caption, const QString& text) {
        messages.push_back({caption, text});
    };
    made.chooseFile = [this](QWidget*, const dp::FileDialogRequest& request) {
        fileRequests.push_back(request);
        // A queued nullopt cancels too: with {path, nullopt} the first dialog picks the path and
        // the second is cancelled.
        if (fileAnswers.empty()) return std::optional<fs::path>{};
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    };
    made.runModal = [this](QDialog& dialog) {
        // Noted before onModal runs, so a dialog opened from within it is listed after its parent.
        modalTitles.push_back(dialog.windowTitle());
        if (onModal) return onModal(dialog);
        dialog.reject();
        return static_cast<int>(QDialog::Rejected);
    };
    made.askToSave = [this](QWidget*, const QString& text) {
        saveQuestions.push_back(text);
        if (saveAnswers.empty()) return dp::SaveAnswer::Discard;
        const dp::SaveAnswer answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    };
    made.askYesNo = [this](QWidget*, const QString& text) {
        questions.push_back(text);
        if (yesNoAnswers.empty()) return true;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    };
    return made;
}

MainWindowFixture::MainWindowFixture(bool full, dp::PortLister listPorts) {
    CopyDefaultDat(folder.path());
    paths = dp::MakeProgramPaths(folder.path());
    link.ModeNames.FillDefaults();
    ini.SetPath(folder.path() / "Program.ini");
    // With no lister given the port list is empty, so a test does not depend on the serial ports
    // of the machine it runs on.
    if (!listPorts) listPorts = [] { return std::vector<std::string>{}; };
    search = std::make_unique<dp::PortSearch>(link, listPorts);
    dp::MainDlgOptions options;
    options.full = full;
    options.listPorts = listPorts;
    dp::RecordsSettings records;
    records.primary = {dp::RecordsBackend::Sqlite, (paths.DataFolder / "records.sqlite").string()};
    records.outbox = paths.DataFolder / "records-outbox.sqlite";
    records.station = "bench-test";
    records.operatorName = "tester";
    // Shared with the window, so a test can list the records the window has written.
    recorder = std::make_shared<dp::Recorder>(records);
    options.recorder = recorder;
    window =
        std::make_unique<dp::CMainDlg>(data, link, paths, ini, *search, presenters.Make(), options);
    window->OnInitDialog();
    window->show();
    QApplication::processEvents();
}

MainWindowFixture::~MainWindowFixture() {
    // The window was given a reference to the search, so it goes first.
    window.reset();
    search.reset();
}

// The title must match the action's text exactly, including any & that marks its shortcut key.
QMenu* Popup(const dp::CMainDlg& window, const QString& title) {
    for (QAction* action : window.MenuBar()->actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

// Separators are entries too, so indexes match the popup's actions.
QStringList ItemTexts(const QMenu& popup) {
    QStringList texts;
    for (QAction* action : popup.actions()) texts << action->text();
    return texts;
}

// False also when the popup or the command is not found, so a false result alone does not prove
// the item is there but disabled.
bool EnabledWhenOpened(const dp::CMainDlg& window, const QString& popupTitle, int command) {
    QMenu* popup = Popup(window, popupTitle);
    if (!popup) return false;
    // Unlike exec(), popup() returns at once, which lets the items be read while the menu is open.
    popup->popup(window.mapToGlobal(QPoint(0, 0)));
    QApplication::processEvents();
    bool enabled = false;
    for (QAction* action : popup->actions())
        if (dp::CommandOf(*action) == command) enabled = action->isEnabled();
    popup->hide();
    QApplication::processEvents();
    return enabled;
}

}  // namespace dpapptest
