// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QtGlobal>

#include "app/ProgramIcon.h"
#include "pages/DialogUnits.h"
#include "res/Version.h"
#include "res/resource.h"

namespace dp {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD_ABOUTBOX));
    setWindowTitle(QStringLiteral("About"));
    const DialogBaseUnits units = BaseUnitsOf(font(), this);
    auto place = [&units](QWidget* widget, int x, int y, int w, int h) {
        widget->setGeometry(MapDialogRect(units, {x, y, w, h}));
    };

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    place(icon, 11, 14, 21, 20);
    auto* version =
        new QLabel(QStringLiteral("Version ") + QString::fromUtf8(kProgramVersion), this);
    place(version, 40, 10, 130, 10);
    auto* name = new QLabel(QStringLiteral("Debug Parameter"), this);
    place(name, 40, 25, 130, 10);
    // Beside the two lines of the box: what the program may be passed on under, and which Qt
    // it runs on (the one loaded, which a bug report needs, not the one it was built with).
    auto* licence = new QLabel(QStringLiteral("Free software under GPL-3.0-or-later"), this);
    licence->setObjectName(QStringLiteral("licence"));
    place(licence, 40, 40, 190, 10);
    auto* qt = new QLabel(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()), this);
    qt->setObjectName(QStringLiteral("qtVersion"));
    place(qt, 40, 52, 190, 10);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    place(ok, 178, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(MapDialogRect(units, {0, 0, 235, 70}).size());
}

}  // namespace dp
