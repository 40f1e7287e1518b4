// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rx Tuning (dialog 176, slot 1): the receiver tuning value "Adjust" (10 bits) per point, with
// the two right receiver bands kept apart. "Test" keys the radio into mode 0x41 on the row.
#include "pages/CalibPage.h"

namespace dp {

class CRxTuningPage : public CCalibPage {
    Q_OBJECT
public:
    CRxTuningPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();
};

}  // namespace dp
