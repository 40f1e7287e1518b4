#include "app/CCalibApp.h"

namespace dp {

namespace {

constexpr const char* kIniSection = "Setup";
constexpr const char* kIniPortKey = "COM";

}  // namespace

CCalibApp::CCalibApp(CalibAppConfig config)
    : config_(std::move(config)), search(link, config_.listPorts) {}

bool CCalibApp::InitInstance() {
    paths = MakeProgramPaths(config_.programFolder.value_or(ExecutableFolder()));
    link.ModeNames.FillDefaults();
    iniFile.SetPath(paths.SettingsFile);

    MainDlgOptions options;
    options.full = config_.full;
    options.listPorts = config_.listPorts;
    CMainDlg mainWindow(data, link, paths, iniFile, search, config_.presenters, options);
    mainWindow.OnInitDialog();
    if (config_.runMainWindow) config_.runMainWindow(mainWindow);
    return false;
}

int CCalibApp::ExitInstance() {
    iniFile.Write(kIniSection, kIniPortKey, link.PortName());
    return 0;
}

}  // namespace dp
