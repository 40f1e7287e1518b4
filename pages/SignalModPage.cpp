#include "pages/SignalModPage.h"

#include "link/Command.h"
#include "link/LinkState.h"
#include "link/TestModes.h"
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

PageDescription CSignalModPage::Describe() {
    return {
        .dialogId = IDD_SIGNAL_MOD_PAGE,
        .table = &CalibTable(TableId::SignalMod),
        .columns =
            {
                FieldColumn(FieldNamed(fields::kSignalMod, "DTMF"), 0, kSubDtmfLevel),
                FieldColumn(FieldNamed(fields::kSignalMod, "1750"), 0, kSub1750Level),
            },
        .editors = {{.id = IDC_EDIT_LEVEL_VALUE,
                     .upDownId = IDC_SPIN_LEVEL_VALUE,
                     .keepOpen = {.takeFocus = false}}},
        .freqEditor = {.keepOpen = {.takeFocus = false}},
        .mode = kModeTxMod,
        .fixedRows = 1,
        .header = HeaderForm::TextMatrix,
        .store = StoreForm::Fields,
        .storeFieldWidth = kSignalModStoreWidth,
        .storeFieldOffset = kSignalModStoreOffset,
        .size = {0, 0, 348, 262},
        .gridRect = {24, 65, 200, 153},
        .buttons = BandPageButtons({{IDC_BTN_PTT_DTMF, "PTT DTMF"},
                                    {IDC_BTN_PTT_1750, "PTT 1750"},
                                    {IDC_BTN_PTT_END, "PTT End"}}),
        .sideEditors = {{.id = IDC_EDIT_DTMF_CODE,
                         .upDownId = IDC_SPIN_DTMF_CODE,
                         .freqOffset = kDtmfCode,
                         .rect = {282, 92, 30, 14},
                         .label = "DTMF Code",
                         .labelRect = {230, 94, 48, 10}}},
    };
}

CSignalModPage::CSignalModPage(Radio& radio, QWidget* parent)
    : CCalibPage(Describe(), radio, parent) {}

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
    SendImageRecord(radio_, kModeTxMod, Description().columns[column - 1].sub, 1,
                    ValueAddress(row, column));
    if (withCode) {
        SendFreqBlockRecord(radio_, kModeTxMod, kSubDtmfCode, kDtmfCodeLength, kDtmfCode);
    }
    SendPttStart(radio_, kModeTxMod);
}

}  // namespace dp
