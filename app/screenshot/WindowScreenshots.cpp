// SPDX-License-Identifier: GPL-3.0-or-later
// window-screenshots WINDOW.png PAGE.png: pictures of the real main window for the README, the
// window as it starts and the whole window (--full) on its first page. It starts as the program
// starts it, over a private copy of the built Default.dat, with no ports to search and no
// dialogs, and is taken from the screen at the size the display gave it. Used under X11
// (xvfb-run) by scripts/screenshot-window.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <filesystem>

#include "app/CCalibApp.h"
#include "app/ProgramIcon.h"
#include "data/ProgramFolders.h"

namespace fs = std::filesystem;

namespace {

// The window's pixels as the display shows them, once it is mapped and its first layout and
// paints are through (on X11 the server's answer to the mapping comes back as events).
QPixmap AsShown(QWidget& window) {
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) &&
           waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    while (waited.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPixmap shown = window.screen()->grabWindow(window.winId());
    // Platforms that cannot read back the screen (offscreen) still have the widget's own paint.
    return shown.isNull() ? window.grab() : shown;
}

bool Shoot(const fs::path& programFolder, bool full, const fs::path& picture) {
    dp::CalibAppConfig config;
    config.programFolder = programFolder;
    config.full = full;
    config.listPorts = [] { return std::vector<std::string>{}; };
    config.presenters = {};
    bool saved = false;
    config.runMainWindow = [&](dp::CMainDlg& window) {
        const QPixmap shown = AsShown(window);
        std::printf("%s: %dx%d\n", picture.c_str(), shown.width(), shown.height());
        saved = shown.save(QString::fromStdString(picture.string()));
        return 0;
    };
    dp::CCalibApp app(std::move(config));
    app.InitInstance();
    if (!saved) std::fprintf(stderr, "window-screenshots: cannot write %s\n", picture.c_str());
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-screenshots WINDOW.png PAGE.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Debug Parameter"));
    application.setWindowIcon(dp::ProgramIcon());

    const QTemporaryDir folder;
    std::error_code error;
    const fs::path programFolder = folder.path().toStdString();
    const fs::path builtDefault = fs::path(DP_BIN_DIR) / dp::kDefaultDatName;
    fs::copy_file(builtDefault, programFolder / dp::kDefaultDatName, error);
    if (!folder.isValid() || error) {
        std::fprintf(stderr, "window-screenshots: cannot copy %s\n", builtDefault.c_str());
        return 1;
    }
    const bool shot = Shoot(programFolder, false, argv[1]) && Shoot(programFolder, true, argv[2]);
    return shot ? 0 : 1;
}
