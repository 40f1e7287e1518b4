// SPDX-License-Identifier: GPL-3.0-or-later
// align-screenshots PORT PLAN.json FOLDER: pictures of the real window's Align > Power... run
// against a radio on PORT (radiosim with its test set, which PLAN.json names), for the README
// and for looking at the dialogs as a user sees them: the read before the run, the run going
// on, the question before it stops, the stopped run, a finished run, Records > History... and a
// record opened. The window starts as the program starts it, over a private program folder;
// the tool plays the person at the dialogs. Used under X11 (xvfb-run).
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "app/CAlignPowerDlg.h"
#include "app/CCalibApp.h"
#include "app/CProgressDlg.h"
#include "app/CRecordDlg.h"
#include "app/CRecordsHistoryDlg.h"
#include "app/ProgramIcon.h"
#include "data/ProgramFolders.h"
#include "res/resource.h"

namespace fs = std::filesystem;

namespace {

// Takes the pictures of an alignment session by answering its dialogs in code. main() fills the
// app's config with presenters and a main window function, which issues the menu commands in
// order. The dialogs these open arrive in runModal, which chooses what to do by the dialog's type.
// Pictures go through Save() into g_folder, so main() sets that before any window is shown.
fs::path g_folder;

// Runs the event loop for at least `ms` milliseconds; with a plain sleep, timers would stand still
// and queued updates would still be pending afterwards.
void Settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A picture that cannot be written is only reported on standard output; the tool's exit status
// does not change.
void Save(QWidget& widget, const char* name) {
    Settle(150);
    const fs::path path = g_folder / name;
    const bool saved = widget.grab().save(QString::fromStdString(path.string()));
    std::printf("%s %s (%s)\n", saved ? "saved" : "NOT SAVED", path.c_str(),
                widget.windowTitle().toUtf8().constData());
}

// `done` is asked once more after the loop, so a condition met by the last batch of events still
// counts at the time limit.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Every other band is unchecked, so a name that matches no item leaves none checked.
void OnlyBand(dp::CAlignPowerDlg& dialog, const QString& name) {
    for (int i = 0; i < dialog.Bands()->count(); ++i)
        dialog.Bands()->item(i)->setCheckState(
            dialog.Bands()->item(i)->text() == name ? Qt::Checked : Qt::Unchecked);
}

// Runs the alignment twice: the first run is cancelled by the `running` timer once it has rows to
// show, the second is left to finish.
void DrivePower(dp::CAlignPowerDlg& dialog, const fs::path& plan) {
    dialog.show();
    dialog.SetPlanFile(plan);
    OnlyBand(dialog, QStringLiteral("30M"));
    Save(dialog, "align-ready.png");
    // The read before the run, behind its progress dialog.
    bool readShot = false;
    QTimer watch;
    watch.setInterval(30);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (readShot) return;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* progress = dynamic_cast<dp::CProgressDlg*>(top);
                progress && progress->isVisible() && !progress->CountLabel()->text().isEmpty()) {
                // `watch` also ticks through the second run; the flag keeps that run from
                // replacing the picture, while a read missed in the first can still be caught
                // there.
                readShot = true;
                Save(*progress, "align-read-progress.png");
            }
    });
    watch.start();
    bool runShot = false;
    QTimer running;
    running.setInterval(30);
    QObject::connect(&running, &QTimer::timeout, [&] {
        // Ticks pass without effect until six result rows are in, so that the picture shows a run
        // well under way.
        if (runShot || !dialog.Running() || dialog.Rows().size() < 6) return;
        runShot = true;
        Save(dialog, "align-running.png");
        // Escape asks to stop the run; the question it raises is pictured and answered yes by
        // askYesNo in main().
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    running.start();
    dialog.Start();
    dialog.WaitForEnd();
    // Stopped before the second run: had the first ended with fewer than six rows, the Escape
    // would otherwise land in the second.
    running.stop();
    Save(dialog, "align-stopped.png");
    // A whole band, to its end.
    dialog.Start();
    dialog.WaitForEnd();
    watch.stop();
    Save(dialog, "align-done.png");
}

void DriveHistory(dp::CRecordsHistoryDlg& history) {
    history.show();
    history.resize(history.sizeHint().expandedTo(QSize(1000, 420)));
    // A row must be chosen first, as the button below opens the selected record.
    history.Table()->selectRow(0);
    Save(history, "history.png");
    history.OpenRecordButton()->click();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: align-screenshots PORT PLAN.json FOLDER\n");
        return 2;
    }
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Debug Parameter"));
    application.setWindowIcon(dp::ProgramIcon());
    const std::string port = argv[1];
    const fs::path plan = fs::absolute(argv[2]);
    g_folder = argv[3];

    // Declared before the app, so it is destroyed, and the folder removed, only after the app is
    // gone.
    const QTemporaryDir folder;
    std::error_code error;
    const fs::path programFolder = folder.path().toStdString();
    fs::copy_file(fs::path(DP_BIN_DIR) / dp::kDefaultDatName, programFolder / dp::kDefaultDatName,
                  error);
    if (!folder.isValid() || error) {
        std::fprintf(stderr, "align-screenshots: no program folder\n");
        return 1;
    }

    dp::CalibAppConfig config;
    config.programFolder = programFolder;
    config.listPorts = [port] { return std::vector<std::string>{port}; };
    config.presenters.showMessage = [](QWidget*, const QString& caption, const QString& text) {
        std::printf("message %s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    };
    config.presenters.askToSave = [](QWidget*, const QString&) { return dp::SaveAnswer::Discard; };
    // The box is shown without waiting for a click, and the answer is yes whatever its default
    // button.
    config.presenters.askYesNo = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(dp::kProgramTitle), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        box.show();
        Save(box, "align-stop-question.png");
        return true;
    };
    // Can be entered again while a dialog is being driven: the history's open button brings the
    // record dialog here. Only the serial's input dialog is accepted; the others end as rejected.
    config.presenters.runModal = [plan](QDialog& dialog) {
        if (auto* power = dynamic_cast<dp::CAlignPowerDlg*>(&dialog)) {
            DrivePower(*power, plan);
        } else if (auto* history = dynamic_cast<dp::CRecordsHistoryDlg*>(&dialog)) {
            DriveHistory(*history);
        } else if (auto* record = dynamic_cast<dp::CRecordDlg*>(&dialog)) {
            record->show();
            Save(*record, "record.png");
        } else if (auto* input = dynamic_cast<QInputDialog*>(&dialog)) {
            input->setTextValue(QStringLiteral("SN-1042"));
            return static_cast<int>(QDialog::Accepted);
        }
        return static_cast<int>(QDialog::Rejected);
    };
    // Stays 1 unless the main window function gets through all its commands, so a radio that was
    // not found fails the tool.
    int status = 1;
    config.runMainWindow = [&](dp::CMainDlg& window) {
        window.show();
        if (!WaitFor([&] { return !window.PortField()->text().isEmpty(); }, 20000)) {
            std::fprintf(stderr, "align-screenshots: the radio was not found on %s\n",
                         port.c_str());
            return 1;
        }
        // The order matters: the serial is set before the alignment so that its records can carry
        // it, and the history comes last, when there are runs to list.
        window.OnCommand(dp::ID_RECORDS_SERIAL);
        Save(window, "window.png");
        window.OnCommand(dp::ID_ALIGN_POWER);
        window.OnCommand(dp::ID_RECORDS_HISTORY);
        status = 0;
        return 0;
    };
    dp::CCalibApp app(std::move(config));
    app.InitInstance();
    return status;
}
