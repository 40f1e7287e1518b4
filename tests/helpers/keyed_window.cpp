// SPDX-License-Identifier: GPL-3.0-or-later
// keyed-window PORT: the main window as the program starts it, on the display it is given,
// with the radio on PORT and the Power page's PTT on; prints "keyed" once it is, then runs
// the window until it ends. The lost-display test kills its X server under it.
#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "app/CCalibApp.h"
#include "app/ExitRelease.h"
#include "pages/CalibPage.h"
#include "res/resource.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: keyed-window PORT\n", stderr);
        return 2;
    }
    const std::string portName = argv[1];
    QApplication application(argc, argv);

    dp::CalibAppConfig config;
    config.programFolder = DP_BIN_DIR;
    config.listPorts = [] { return std::vector<std::string>{}; };
    dp::CCalibApp* app = nullptr;
    config.runMainWindow = [&](dp::CMainDlg& window) {
        dp::OpenResult opened = dp::OpenSerialPort(portName);
        if (!opened.port) {
            std::fprintf(stderr, "keyed-window: cannot open %s: %s\n", portName.c_str(),
                         opened.text.c_str());
            return 2;
        }
        opened.port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize);
        opened.port->SetLine(false);
        opened.port->SetTimeouts(dp::kDialogTimeouts);
        app->link.Publish(opened.port, portName);
        auto* page = static_cast<dp::CCalibPage*>(window.Page(0));
        page->Button(dp::IDC_BTN_PTT_START)->click();
        std::puts("keyed");
        std::fflush(stdout);
        return window.exec();
    };
    dp::CCalibApp calibApp(std::move(config));
    app = &calibApp;
    const dp::EndStartsAtExit lostDisplay(calibApp.link);
    calibApp.InitInstance();
    return calibApp.ExitInstance();
}
