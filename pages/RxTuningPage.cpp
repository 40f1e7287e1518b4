#include "pages/RxTuningPage.h"

#include "link/Command.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kModeRxTuning = 0x41;
constexpr std::uint8_t kSubAdjust = 0x20;  // 2 bytes: the Adjust word, low byte first
constexpr std::uint8_t kTestStart = 0x00;
constexpr std::uint8_t kTestEnd = 0xFF;
constexpr int kAdjustColumn = 1;

}  // namespace

PageSpec CRxTuningPage::Description() {
    PageSpec spec;
    spec.dialogId = IDD_RX_TUNING_PAGE;
    spec.table = &CalibTable(TableId::RxTuning);
    spec.kind = PageKind::Live;
    spec.mode = kModeRxTuning;

    EditorSpec adjust;
    adjust.id = IDC_EDIT_RX_TUNING_VALUE;
    adjust.kind = EditorKind::Value;
    adjust.textLimit = 3;
    adjust.upDownId = IDC_SPIN_RX_TUNING_VALUE;
    adjust.upperCase = true;
    adjust.keepOpen = {.selectAll = true, .takeFocus = true};
    adjust.resetTextAboveRange = true;
    spec.editors = {adjust};

    // offset, width, header, lo, hi, fallback, editor, sub, items
    spec.columns = {
        ValueColumn{0, 2, "Adjust (0-3FF)", 0, 0x3FF, 0, 0, kSubAdjust, {}},
    };
    spec.freqEditor.textLimit = 9;
    spec.freqEditor.keepOpen = {.selectAll = true, .takeFocus = true};

    spec.header = HeaderForm::FormatString;
    spec.formatString = "Freq|Adjust (0-3FF)";
    spec.colWidths = {1500, 1000};
    spec.checkStoredOnFill = true;

    spec.openNeedsMouseRow = false;
    spec.f2Opens = false;
    spec.rightButtonFocusesGrid = false;
    spec.spinEnter = SpinEnter::OnRelease;
    spec.store = StoreForm::Tables;

    spec.size = {0, 0, 348, 262};
    spec.tabRect = {16, 45, 316, 178};
    spec.gridRect = {24, 65, 300, 153};
    spec.buttons = {
        {IDC_BTN_TEST, "Test", {144, 19, 55, 20}},
        {IDC_BTN_END, "End", {206, 19, 55, 20}},
        {IDC_BTN_STORE_CURRENT, "Store Current", {268, 19, 55, 20}},
        {IDC_BTN_STORE_ALL, "Store All", {30, 235, 287, 21}},
    };
    return spec;
}

CRxTuningPage::CRxTuningPage(Radio& radio, QWidget* parent)
    : CCalibPage(Description(), radio, parent) {}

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
