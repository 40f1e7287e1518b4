// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures for the window tests: a program folder with Default.dat in a temp dir, presenters that
// record and answer instead of blocking, and a started main window.
#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/CMainDlg.h"
#include "app/Presenters.h"
#include "records/Recorder.h"
#include "tests/support/TempDir.h"

class QMenu;

namespace dpapptest {

// A folder that looks like the one the program runs from: Default.dat from the build beside it.
void CopyDefaultDat(const std::filesystem::path& folder);
std::filesystem::path BuiltDefaultDat();

struct MessageRecord {
    QString caption;
    QString text;
};

// Records what the window would have shown and answers file dialogs from a queue (empty queue:
// cancel). Modal dialogs are handed to `onModal`; without it they are rejected.
class ScriptedPresenters {
public:
    dp::Presenters Make();

    std::vector<MessageRecord> messages;
    std::vector<dp::FileDialogRequest> fileRequests;
    std::deque<std::optional<std::filesystem::path>> fileAnswers;
    std::function<int(QDialog&)> onModal;
    QStringList modalTitles;
    // The save question: texts asked, answers from a queue (empty queue: Discard).
    QStringList saveQuestions;
    std::deque<dp::SaveAnswer> saveAnswers;
    // Yes / No questions: texts asked, answers from a queue (empty queue: Yes).
    QStringList questions;
    std::deque<bool> yesNoAnswers;
};

// A main window over fresh state, started as the application object starts it, and shown.
class MainWindowFixture {
public:
    explicit MainWindowFixture(bool full = false, dp::PortLister listPorts = {});
    ~MainWindowFixture();

    dptest::TempDir folder;
    ScriptedPresenters presenters;
    dp::CalibData data;
    dp::LinkState link;
    dp::ProgramPaths paths;
    dp::IniFile ini;
    // The window's records: an SQLite file in the test's own data folder.
    std::shared_ptr<dp::Recorder> recorder;
    std::unique_ptr<dp::PortSearch> search;
    std::unique_ptr<dp::CMainDlg> window;
};

QMenu* Popup(const dp::CMainDlg& window, const QString& title);
QStringList ItemTexts(const QMenu& popup);
// Opens the popup as a click on the menu bar would (running the command update), reads whether
// the item is enabled, and closes it again.
bool EnabledWhenOpened(const dp::CMainDlg& window, const QString& popupTitle, int command);

}  // namespace dpapptest
