// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CCalibApp.h"

#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "link/SerialTrace.h"

namespace dp {

namespace {

constexpr const char* kIniSection = "Setup";
constexpr const char* kIniPortKey = "COM";
constexpr const char* kTraceVariable = "DEBUGPARAM_TRACE";

// DEBUGPARAM_TRACE=FILE: every port the window opens writes its frames to FILE. A trace that
// cannot be written is reported and left off; the window works as without it.
std::shared_ptr<SerialTrace> TraceFromEnvironment(const ModeNameMap& modeNames) {
    const char* path = std::getenv(kTraceVariable);
    if (path == nullptr || *path == '\0') return nullptr;
    TraceOpenResult opened = SerialTrace::Open(path, "debugparam", modeNames);
    if (!opened.trace) {
        std::cerr << "debugparam: no serial trace, cannot write " << path << ": " << opened.error
                  << '\n';
    }
    return opened.trace;
}

}  // namespace

CCalibApp::CCalibApp(CalibAppConfig config)
    : config_(std::move(config)), search(link, config_.listPorts) {}

bool CCalibApp::InitInstance() {
    paths = MakeProgramPaths(config_.programFolder.value_or(ExecutableFolder()));
    link.ModeNames.FillDefaults();
    link.Trace = TraceFromEnvironment(link.ModeNames);
    iniFile.SetPath(paths.SettingsFile);

    MainDlgOptions options;
    options.full = config_.full;
    options.listPorts = config_.listPorts;
    options.recorder =
        ConfiguredRecorder(paths.DataFolder, paths.SettingsFile, options.recordsUnavailable);
    if (!options.recorder)
        std::cerr << "debugparam: no records kept: " << options.recordsUnavailable << '\n';
    CMainDlg mainWindow(data, link, paths, iniFile, search, config_.presenters, options);
    mainWindow.OnInitDialog();
    // Once the window's loop runs, so that the window is up under the file's messages.
    if (!config_.openFile.empty())
        QTimer::singleShot(0, &mainWindow, [&] { mainWindow.OpenFile(config_.openFile); });
    if (config_.runMainWindow) config_.runMainWindow(mainWindow);
    return false;
}

int CCalibApp::ExitInstance() {
    iniFile.Write(kIniSection, kIniPortKey, link.PortName());
    return 0;
}

}  // namespace dp
