// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RssiPage.h"

#include "link/TestModes.h"
#include "res/resource.h"

namespace dp {
PageDescription CRssiPage::Describe() {
    return CAutoMeasurePage::MeasurePageDescription(IDD_RSSI_PAGE, TableId::Rssi,
                                                    IDC_EDIT_RSSI_VALUE, IDC_SPIN_RSSI_VALUE);
}

// Signal-strength poll, no bandwidth record; with no value to give the radio stands for 372
// (RSSI1) and 558 (RSSI9).
MeasureDescription CRssiPage::Measurement() {
    return MeasureDescription{.pollSub = kSubRssiReading,
                              .fallbackOdd = 372,
                              .fallbackEven = 558,
                              .sendsBandwidth = false};
}

CRssiPage::CRssiPage(Radio& radio, QWidget* parent)
    : CAutoMeasurePage(Describe(), Measurement(), radio, parent) {}

}  // namespace dp
