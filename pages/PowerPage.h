// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Power page (dialog 136): four transmit power levels per frequency point, keyed live in
// the "Power" test mode (0x40) with PTT Start and PTT End.
#include "pages/CalibPage.h"

namespace dp {

class CPowerPage : public CCalibPage {
    Q_OBJECT
public:
    CPowerPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();
};

}  // namespace dp
