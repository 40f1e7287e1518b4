// SPDX-License-Identifier: GPL-3.0-or-later
// history-screenshot RECORDS.sqlite OUT.png: a picture of Records > History... for the README,
// the real dialog over a records file (scripts/screenshot-history.sh fills one by running
// debugparam-cli against radiosim), all records shown and the newest chosen. Offscreen.
#include <QApplication>
#include <QTableWidget>
#include <cstdio>

#include "app/CRecordsHistoryDlg.h"
#include "app/ProgramIcon.h"
#include "records/RecordStore.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: history-screenshot RECORDS.sqlite OUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Debug Parameter"));
    application.setWindowIcon(dp::ProgramIcon());
    try {
        dp::RecordStore store({dp::RecordsBackend::Sqlite, argv[1]});
        dp::CRecordsHistoryDlg dialog(store, "");
        if (!dialog.Refresh()) return 1;
        dialog.Table()->selectRow(0);
        dialog.show();
        dialog.resize(dialog.sizeHint().expandedTo(QSize(980, 420)));
        QApplication::processEvents();
        if (!dialog.grab().save(QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "history-screenshot: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const dp::RecordsError& failure) {
        std::fprintf(stderr, "history-screenshot: %s\n", failure.what());
        return 1;
    }
    return 0;
}
