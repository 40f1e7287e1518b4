#pragma once
// About box (dialog 100): icon, version, one more line, OK.
#include <QDialog>

namespace dp {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace dp
