// SPDX-License-Identifier: GPL-3.0-or-later
// line-quality-screenshot RECORDS.sqlite LIMITS.json OUT.png: a picture of Records > Line
// Quality... for the README, the real dialog over a records file of station runs with a limits
// file, the first characteristic charted. Offscreen.
#include <QApplication>
#include <cstdio>

#include "app/CLineQualityDlg.h"
#include "app/ProgramIcon.h"
#include "records/RecordStore.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: line-quality-screenshot RECORDS.sqlite LIMITS.json OUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Debug Parameter"));
    application.setWindowIcon(dp::ProgramIcon());
    try {
        dp::RecordStore store({dp::RecordsBackend::Sqlite, argv[1]});
        dp::CLineQualityDlg dialog(store, {}, {});
        if (const auto wrong = dialog.UseLimits(argv[2])) {
            std::fprintf(stderr, "line-quality-screenshot: %s\n", wrong->c_str());
            return 1;
        }
        dialog.show();
        dialog.resize(dialog.sizeHint().expandedTo(QSize(1000, 900)));
        QApplication::processEvents();
        if (!dialog.grab().save(QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "line-quality-screenshot: cannot write %s\n", argv[3]);
            return 1;
        }
    } catch (const dp::RecordsError& failure) {
        std::fprintf(stderr, "line-quality-screenshot: %s\n", failure.what());
        return 1;
    }
    return 0;
}
