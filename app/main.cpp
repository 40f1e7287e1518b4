// debugparam: the factory alignment window. "--full" shows the whole window with every page.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CCalibApp.h"
#include "app/CommandLine.h"
#include "app/ProgramIcon.h"
#include "res/Version.h"

int main(int argc, char* argv[]) {
    const dp::WindowCommandLine commandLine =
        dp::ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action) {
        case dp::WindowCommandLine::Action::Help: std::fputs(dp::WindowUsage(), stdout); return 0;
        case dp::WindowCommandLine::Action::Version:
            std::printf("debugparam %s\n", dp::kProgramVersion);
            return 0;
        case dp::WindowCommandLine::Action::Usage:
            std::fprintf(stderr, "debugparam: %s\n%s", commandLine.error.c_str(),
                         dp::WindowUsage());
            return dp::kUsageExitCode;
        case dp::WindowCommandLine::Action::Run: break;
    }

    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Debug Parameter"));
    application.setApplicationVersion(QString::fromUtf8(dp::kProgramVersion));
    application.setWindowIcon(dp::ProgramIcon());

    dp::CalibAppConfig config;
    config.full = commandLine.full;
    dp::CCalibApp calibApp(std::move(config));
    calibApp.InitInstance();
    return calibApp.ExitInstance();
}
