// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SQL (dialog 181, slot 6): four 14-bit squelch thresholds per point, level 1 and level 9 of the
// wide ("W") and the narrow ("N") channel, measured by Auto with the squelch poll (sub 0x21).
#include "pages/AutoMeasurePage.h"

namespace dp {

class CSqlPage : public CAutoMeasurePage {
    Q_OBJECT
public:
    CSqlPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();
    static MeasureDescription Measurement();
};

}  // namespace dp
