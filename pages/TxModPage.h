// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tx Mod (dialog 179, slot 2): MIC and MOD gain steps, MIC and MOD fine values and the limit
// control per point. "PTT Start" keys the radio into mode 0x20 with the row's values.
#include "pages/CalibPage.h"

namespace dp {

class CTxModPage : public CCalibPage {
    Q_OBJECT
public:
    CTxModPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();
};

}  // namespace dp
