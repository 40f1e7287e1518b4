// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: prepares the program's folders (DATA, Program.ini, Default.dat), the
// test-mode names and the settings file, runs the main window modally, and at exit records the port
// in Program.ini.
#include <filesystem>
#include <optional>

#include "app/CMainDlg.h"
#include "app/Presenters.h"
#include "app/ProgramPaths.h"
#include "data/Buffers.h"
#include "data/IniFile.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"

namespace dp {

struct CalibAppConfig {
    std::optional<std::filesystem::path> programFolder;  // default: the executable's folder
    PortLister listPorts = ListSerialPorts;
    bool full = false;
    // A parameter file to open once the window runs, as File > Open would; empty for none.
    std::filesystem::path openFile;
    Presenters presenters = InteractivePresenters();
    // Runs the main window; by default its modal loop, until it is closed.
    std::function<int(CMainDlg&)> runMainWindow = [](CMainDlg& dialog) { return dialog.exec(); };
};

class CCalibApp {
public:
    explicit CCalibApp(CalibAppConfig config = {});
    // The search's destructor stops it; a probe in flight ends within its read time-out.
    ~CCalibApp() = default;

    // Start-up, then the main window until it closes. Returns false: the program then ends.
    bool InitInstance();
    // Writes Setup/COM = PortName (nothing when it is empty). Returns the exit code.
    int ExitInstance();

    CalibData data;
    LinkState link;
    ProgramPaths paths;
    IniFile iniFile;

private:
    CalibAppConfig config_;

public:
    PortSearch search;  // declared after link: it stops before the link state goes away
};

}  // namespace dp
