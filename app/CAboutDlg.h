// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// About box (dialog 100): icon, version, one more line, OK; below them the licence and the
// version of Qt.
#include <QDialog>

namespace dp {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace dp
