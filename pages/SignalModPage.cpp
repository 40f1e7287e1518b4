#include "pages/SignalModPage.h"

#include "link/Command.h"
#include "link/LinkState.h"
#include "pages/TestModes.h"
#include "pages/ToneModRecord.h"
#include "res/resource.h"

namespace dp {
namespace {

// Sub-commands of mode 0x20 used here.
constexpr std::uint8_t kSubDtmfCode = 0x03;   // 1 byte: the DTMF digit 0x0..0xF
constexpr std::uint8_t kSubDtmfLevel = 0x17;  // 1 byte
constexpr std::uint8_t kSub1750Level = 0x18;  // 1 byte
constexpr std::uint8_t kDtmfCodeLength = 1;

constexpr int kDtmfColumn = 1;
constexpr int k1750Column = 2;

}  // namespace

PageDescription CSignalModPage::Description() {
    PageDescription page;
    page.dialogId = IDD_SIGNAL_MOD_PAGE;
    page.table = &CalibTable(TableId::SignalMod);
    page.kind = PageKind::Live;
    page.mode = kModeTxMod;

    EditorDescription level;
    level.id = IDC_EDIT_LEVEL_VALUE;
    level.kind = EditorKind::Value;
    level.textLimit = 2;
    level.upDownId = IDC_SPIN_LEVEL_VALUE;
    level.upperCase = true;
    level.keepOpen = {.selectAll = true, .takeFocus = false};
    page.editors = {level};

    page.columns = {
        {.offset = kDtmfLevel,
         .width = 1,
         .header = "DTMF (0-FF)",
         .lo = 0,
         .hi = 0xFF,
         .fallback = 0,
         .editor = 0,
         .sub = kSubDtmfLevel,
         .items = {}},
        {.offset = kTone1750Level,
         .width = 1,
         .header = "1750 (0-FF)",
         .lo = 0,
         .hi = 0xFF,
         .fallback = 0,
         .editor = 0,
         .sub = kSub1750Level,
         .items = {}},
    };
    page.freqEditor.textLimit = 9;
    page.freqEditor.keepOpen = {.selectAll = true, .takeFocus = false};

    page.fixedRows = 1;
    page.fixedCols = 0;
    page.header = HeaderForm::TextMatrix;
    page.firstHeader = "Freq";
    page.colWidths = {1500, 1000, 1000};
    page.checkStoredOnFill = false;

    page.openNeedsMouseRow = true;
    page.f2Opens = false;
    page.rightButtonFocusesGrid = false;
    page.spinEnter = SpinEnter::OnRelease;
    page.store = StoreForm::Fields;
    page.storeFieldOffset = kSignalModStoreOffset;
    page.storeFieldWidth = kSignalModStoreWidth;

    page.size = {0, 0, 348, 262};
    page.tabRect = {16, 45, 316, 178};
    page.gridRect = {24, 65, 200, 153};
    page.sideEditors = {{.id = IDC_EDIT_DTMF_CODE,
                         .upDownId = IDC_SPIN_DTMF_CODE,
                         .textLimit = 1,
                         .lo = 0,
                         .hi = 15,
                         .freqOffset = kDtmfCode,
                         .rect = {282, 92, 30, 14},
                         .label = "DTMF Code",
                         .labelRect = {230, 94, 48, 10}}};
    page.buttons = {
        {IDC_BTN_PTT_DTMF, "PTT DTMF", ButtonRowPlace(0)},
        {IDC_BTN_PTT_1750, "PTT 1750", ButtonRowPlace(1)},
        {IDC_BTN_PTT_END, "PTT End", ButtonRowPlace(2)},
        {IDC_BTN_STORE_CURRENT, "Store Current", ButtonRowPlace(3)},
        {IDC_BTN_STORE_ALL, "Store All", kStoreAllPlace},
    };
    return page;
}

CSignalModPage::CSignalModPage(Radio& radio, QWidget* parent)
    : CCalibPage(Description(), radio, parent) {}

void CSignalModPage::OnButton(int id) {
    switch (id) {
        case IDC_BTN_PTT_DTMF: PttSignal(kDtmfColumn, true); break;
        case IDC_BTN_PTT_1750: PttSignal(k1750Column, false); break;
        case IDC_BTN_PTT_END: SendPttEnd(radio_, kModeTxMod); break;
        default: CCalibPage::OnButton(id); break;
    }
}

void CSignalModPage::EnterSideEditor(int id) {
    if (id == IDC_EDIT_DTMF_CODE) {
        SendFreqBlockRecord(radio_, kModeTxMod, kSubDtmfCode, kDtmfCodeLength, kDtmfCode);
    }
}

// Both buttons test the current row whichever column is current. Once the frequency is
// accepted the remaining records follow without a status test.
void CSignalModPage::PttSignal(int column, bool withCode) {
    const int row = Grid().Row();
    CommitGrid();
    if (SendFreqRecord(radio_, kModeTxMod, FreqOffset(row)) != kLinkOk) return;
    SendImageRecord(radio_, kModeTxMod, CCalibPage::Description().columns[column - 1].sub, 1,
                    ValueAddress(row, column));
    if (withCode) {
        SendFreqBlockRecord(radio_, kModeTxMod, kSubDtmfCode, kDtmfCodeLength, kDtmfCode);
    }
    SendPttStart(radio_, kModeTxMod);
}

}  // namespace dp
