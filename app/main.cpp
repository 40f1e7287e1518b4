// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam: the factory alignment window. "--full" shows the whole window with every page.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CCalibApp.h"
#include "app/CommandLine.h"
#include "app/ExitRelease.h"
#include "app/ProgramIcon.h"
#include "res/Version.h"

namespace {

int gStopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gStopPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the terminal) close the window as its close
// button does, so the settings are written and changed data is asked about; the signal handler
// itself only wakes the event loop.
void CloseWindowsOnStopSignals(QApplication& application) {
    if (pipe(gStopPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gStopPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(gStopPipe[0], &byte, 1);
        QApplication::closeAllWindows();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int stopSignal : {SIGTERM, SIGINT, SIGHUP}) sigaction(stopSignal, &action, nullptr);
}

}  // namespace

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
    CloseWindowsOnStopSignals(application);

    dp::CalibAppConfig config;
    config.full = commandLine.full;
    if (!commandLine.file.empty()) {
        // The File Name field shows the full path, as after File > Open.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(commandLine.file, error);
        config.openFile =
            error ? std::filesystem::path(commandLine.file) : absolute.lexically_normal();
    }
    dp::CCalibApp calibApp(std::move(config));
    const dp::EndStartsAtExit lostDisplay(calibApp.link);
    calibApp.InitInstance();
    return calibApp.ExitInstance();
}
