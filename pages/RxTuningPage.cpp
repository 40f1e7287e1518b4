// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RxTuningPage.h"

#include "link/Command.h"
#include "link/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kSubAdjust = 0x20;  // 2 bytes: the Adjust word, low byte first
constexpr int kAdjustColumn = 1;

// The four records of Test go out one after the other whatever each one's outcome; the value
// is that of the current row whichever column is current.
void Test(CCalibPage& page) {
    Radio& radio = page.RadioLink();
    const int row = page.Grid().Row();
    page.CommitGrid();
    SendFreqRecord(radio, kModeRxTuning, page.FreqOffset(row));
    SendSideRecord(radio, kModeRxTuning, page.Side());
    SendImageRecord(radio, kModeRxTuning, kSubAdjust, 2, page.ValueAddress(row, kAdjustColumn));
    SendTestRecord(radio, kModeRxTuning, kTestStart);
}

}  // namespace

PageDescription CRxTuningPage::Describe() {
    return {
        .dialogId = IDD_RX_TUNING_PAGE,
        .table = &CalibTable(TableId::RxTuning),
        .columns = {FieldColumn(FieldNamed(fields::kRxTuning, "Adjust"), 0, kSubAdjust)},
        .editors = {{.id = IDC_EDIT_RX_TUNING_VALUE,
                     .textLimit = 3,
                     .upDownId = IDC_SPIN_RX_TUNING_VALUE,
                     .resetTextAboveRange = true}},
        .mode = kModeRxTuning,
        .checkStoredOnFill = true,
        .openNeedsMouseRow = false,
        .size = {0, 0, 348, 262},
        .buttons = BandPageButtons({{IDC_BTN_TEST, "Test", &Test}, {IDC_BTN_END, "End"}}),
    };
}

CRxTuningPage::CRxTuningPage(Radio& radio, QWidget* parent)
    : CCalibPage(Describe(), radio, parent) {}

}  // namespace dp
