// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Port Setting dialog (144): group "Port" with sixteen radio buttons 1145..1160, button n for the
// n-th listed port, captioned with its device path; OK and Cancel. The logic is PortSetting's.
#include <QDialog>
#include <array>

#include "link/PortSetting.h"

class QRadioButton;

namespace dp {

class CPortSettingDlg : public QDialog {
    Q_OBJECT
public:
    CPortSettingDlg(PortSetting& setting, QWidget* parent = nullptr);

    // Dialog opening: PortSetting::OnOpen, then the buttons' captions, enabling and check.
    void OnInitDialog();
    QRadioButton* PortButton(int entry) const { return buttons_[entry]; }

    void accept() override;
    void reject() override;

private:
    int CheckedEntry() const;

    PortSetting& setting_;
    std::array<QRadioButton*, kPortSettingEntries> buttons_{};
};

}  // namespace dp
