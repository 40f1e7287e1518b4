// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rx Test (dialog 180, slot 5): one test point per band with the receiver's DISC and AUDIO
// gain steps and fine levels. "Test" keys the radio into mode 0x30 ("Analog Rx").
#include "pages/CalibPage.h"

namespace dp {

class CRxTestPage : public CCalibPage {
    Q_OBJECT
public:
    CRxTestPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();
};

}  // namespace dp
