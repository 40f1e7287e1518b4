// debugparam: the factory alignment window. "--full" shows the whole window with every page.
#include <QApplication>

#include "app/CCalibApp.h"
#include "app/ProgramIcon.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Debug Parameter"));
    application.setWindowIcon(dp::ProgramIcon());

    dp::CalibAppConfig config;
    config.full = QApplication::arguments().contains(QStringLiteral("--full"));
    dp::CCalibApp calibApp(std::move(config));
    calibApp.InitInstance();
    return calibApp.ExitInstance();
}
