#include "pages/RxTuningPage.h"

#include "link/Command.h"
#include "pages/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kSubAdjust = 0x20;  // 2 bytes: the Adjust word, low byte first
constexpr int kAdjustColumn = 1;

}  // namespace

PageDescription CRxTuningPage::Layout() {
    PageDescription layout;
    layout.dialogId = IDD_RX_TUNING_PAGE;
    layout.table = &CalibTable(TableId::RxTuning);
    layout.kind = PageKind::Live;
    layout.mode = kModeRxTuning;

    EditorDescription adjust;
    adjust.id = IDC_EDIT_RX_TUNING_VALUE;
    adjust.kind = EditorKind::Value;
    adjust.textLimit = 3;
    adjust.upDownId = IDC_SPIN_RX_TUNING_VALUE;
    adjust.upperCase = true;
    adjust.keepOpen = {.selectAll = true, .takeFocus = true};
    adjust.resetTextAboveRange = true;
    layout.editors = {adjust};

    // offset, width, header, lo, hi, fallback, editor, sub, items
    layout.columns = {
        ValueColumn{0, 2, "Adjust (0-3FF)", 0, 0x3FF, 0, 0, kSubAdjust, {}},
    };
    layout.freqEditor.textLimit = 9;
    layout.freqEditor.keepOpen = {.selectAll = true, .takeFocus = true};

    layout.header = HeaderForm::FormatString;
    layout.formatString = "Freq|Adjust (0-3FF)";
    layout.colWidths = {1500, 1000};
    layout.checkStoredOnFill = true;

    layout.openNeedsMouseRow = false;
    layout.f2Opens = false;
    layout.rightButtonFocusesGrid = false;
    layout.spinEnter = SpinEnter::OnRelease;
    layout.store = StoreForm::Tables;

    layout.size = {0, 0, 348, 262};
    layout.tabRect = {16, 45, 316, 178};
    layout.gridRect = {24, 65, 300, 153};
    layout.buttons = {
        {IDC_BTN_TEST, "Test", ButtonRowPlace(1)},
        {IDC_BTN_END, "End", ButtonRowPlace(2)},
        {IDC_BTN_STORE_CURRENT, "Store Current", ButtonRowPlace(3)},
        {IDC_BTN_STORE_ALL, "Store All", kStoreAllPlace},
    };
    return layout;
}

CRxTuningPage::CRxTuningPage(Radio& radio, QWidget* parent) : CCalibPage(Layout(), radio, parent) {}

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
