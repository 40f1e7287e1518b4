// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RSSI (dialog 182, slot 7): one point per band with two 14-bit signal-strength readings,
// "RSSI1" and "RSSI9", measured by Auto with the signal-strength poll (sub 0x22).
#include "pages/AutoMeasurePage.h"

namespace dp {

class CRssiPage : public CAutoMeasurePage {
    Q_OBJECT
public:
    CRssiPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();
    static MeasureDescription Measurement();
};

}  // namespace dp
