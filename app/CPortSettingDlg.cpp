// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CPortSettingDlg.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/PortAdvice.h"
#include "pages/DialogUnits.h"
#include "res/resource.h"

namespace dp {

namespace {

// Two columns of eight buttons inside the group box, in dialog units.
constexpr int kRows = 8;
constexpr int kColumnWidth = 120;
constexpr int kRowHeight = 14;
constexpr const char* kNoPortCaption = "(no port)";

}  // namespace

// Builds the fixed layout only; captions, enabling and the check come from OnInitDialog. The
// dialog keeps a reference to the setting, which must outlive it.
CPortSettingDlg::CPortSettingDlg(PortSetting& setting, QWidget* parent)
    : QDialog(parent), setting_(setting) {
    setObjectName(QString::number(IDD_PORT_SETTING));
    setWindowTitle(QStringLiteral("Port Setting"));
    const DialogBaseUnits units = BaseUnitsOf(font(), this);
    auto place = [&units](QWidget* widget, int x, int y, int w, int h) {
        widget->setGeometry(MapDialogRect(units, {x, y, w, h}));
    };

    auto* group = new QGroupBox(QStringLiteral("Port"), this);
    place(group, 7, 7, 2 * kColumnWidth + 14, kRows * kRowHeight + 18);
    for (int n = 0; n < kPortSettingEntries; ++n) {
        auto* button = new QRadioButton(group);
        button->setObjectName(QString::number(IDC_RADIO_PORT_FIRST + n));
        // Entries fill the first column downwards before starting the second: entry 11 has column
        // 11 / 8 = 1 and row 11 % 8 = 3, so it sits at x 127, y 54 within the group.
        place(button, 7 + (n / kRows) * kColumnWidth, 12 + (n % kRows) * kRowHeight,
              kColumnWidth - 4, 12);
        buttons_[n] = button;
    }

    const int buttonsX = 7 + 2 * kColumnWidth + 14 + 7;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    place(ok, buttonsX, 12, 50, 14);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(IDCANCEL));
    place(cancel, buttonsX, 30, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CPortSettingDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPortSettingDlg::reject);

    // In dialog units the width is 268 for buttonsX plus a 50 wide button and a margin of 7, 325
    // in all. The height of 144 is the group's 130 with 7 above and below.
    setFixedSize(MapDialogRect(units, {0, 0, buttonsX + 57, kRows * kRowHeight + 32}).size());
}

// OnOpen has to come first, because the entries and the checked index are read from the setting
// afterwards.
void CPortSettingDlg::OnInitDialog() {
    setting_.OnOpen();
    const auto& entries = setting_.Entries();
    for (int n = 0; n < kPortSettingEntries; ++n) {
        QRadioButton* button = buttons_[n];
        const QString name = QString::fromStdString(entries[n].name);
        button->setText(name.isEmpty() ? QString::fromUtf8(kNoPortCaption) : name);
        // A greyed port says why it could not be opened.
        button->setToolTip(QString::fromStdString(PortUnavailableTip(entries[n])));
        button->setEnabled(entries[n].enabled);
    }
    // None checked: the exclusive group would otherwise refuse to clear its last choice.
    for (QRadioButton* button : buttons_) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    // A negative index means that no entry is chosen, and every button then stays unchecked.
    if (setting_.Checked() >= 0) buttons_[setting_.Checked()]->setChecked(true);
}

// Gives the index of the checked button, or -1 when there is none; accept passes either one on to
// OnOk.
int CPortSettingDlg::CheckedEntry() const {
    for (int n = 0; n < kPortSettingEntries; ++n)
        if (buttons_[n]->isChecked()) return n;
    return -1;
}

// The setting gets the choice before the base class closes the dialog with its accepted result.
void CPortSettingDlg::accept() {
    setting_.OnOk(CheckedEntry());
    QDialog::accept();
}

void CPortSettingDlg::reject() {
    setting_.OnCancel();
    QDialog::reject();
}

}  // namespace dp
