#include "pages/RxTuningPage.h"

#include "link/Command.h"
#include "link/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kSubAdjust = 0x20;  // 2 bytes: the Adjust word, low byte first
constexpr int kAdjustColumn = 1;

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
        .buttons = BandPageButtons({{IDC_BTN_TEST, "Test"}, {IDC_BTN_END, "End"}}),
    };
}

CRxTuningPage::CRxTuningPage(Radio& radio, QWidget* parent)
    : CCalibPage(Describe(), radio, parent) {}

void CRxTuningPage::OnButton(int id) {
    switch (id) {
        case IDC_BTN_TEST: Test(); break;
        case IDC_BTN_END: SendTestRecord(radio_, kModeRxTuning, kTestEnd); break;
        default: CCalibPage::OnButton(id); break;
    }
}

// The four records go out one after the other whatever each one's outcome; the value is that
// of the current row whichever column is current.
void CRxTuningPage::Test() {
    const int row = Grid().Row();
    CommitGrid();
    SendFreqRecord(radio_, kModeRxTuning, FreqOffset(row));
    SendSideRecord(radio_, kModeRxTuning, Side());
    SendImageRecord(radio_, kModeRxTuning, kSubAdjust, 2, ValueAddress(row, kAdjustColumn));
    SendTestRecord(radio_, kModeRxTuning, kTestStart);
}

}  // namespace dp
