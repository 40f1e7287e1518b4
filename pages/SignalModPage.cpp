// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/SignalModPage.h"

#include "link/Command.h"
#include "link/LinkState.h"
#include "link/TestModes.h"
#include "pages/ToneModRecord.h"
#include "res/resource.h"

namespace dp {
namespace {

// Grid columns, where column 0 holds the frequency. Both must follow the order of `columns` in
// Describe(), because PttSignal also uses them, less one, as an index into it: 1750 is grid column
// 2 and columns[1].
constexpr int kDtmfColumn = 1;
constexpr int k1750Column = 2;

// PTT DTMF and PTT 1750 test the current row whichever column is current. Once the frequency is
// accepted the row's level of `column`, the DTMF code when `withCode`, and the PTT start follow
// without a status test.
void PttSignal(CCalibPage& page, int column, bool withCode) {
    Radio& radio = page.RadioLink();
    const int row = page.Grid().Row();
    // The records below are read from the buffers, so the grid and the DTMF code editor have to be
    // written there first; otherwise the radio would get the values from before the edit.
    page.CommitGrid();
    if (SendFreqRecord(radio, kModeTxMod, page.FreqOffset(row)) != kLinkOk) return;
    SendImageRecord(radio, kModeTxMod, page.Description().columns[column - 1].sub, 1,
                    page.ValueAddress(row, column));
    // The code is one FreqBlock byte shared by all rows, so unlike the level it takes no row.
    if (withCode) SendFreqBlockRecord(radio, kModeTxMod, kSubDtmfCode, kDtmfCodeLength, kDtmfCode);
    SendPttStart(radio, kModeTxMod);
}
void PttDtmf(CCalibPage& page) { PttSignal(page, kDtmfColumn, true); }
void Ptt1750(CCalibPage& page) { PttSignal(page, k1750Column, false); }

}  // namespace

// Both columns name editor 0, so one edit and its up-down serve DTMF and 1750. The three own
// buttons take places 0 to 2 (3 - 3 = 0) before Store Current; a fourth would start at place -1, x
// = 20. The grid ends at x = 224, leaving room for the code's label at 230.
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
        .buttons = BandPageButtons({{IDC_BTN_PTT_DTMF, "PTT DTMF", &PttDtmf},
                                    {IDC_BTN_PTT_1750, "PTT 1750", &Ptt1750},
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

// Sends the byte held in FreqBlock, not the editor's text, so the entry must be committed before
// this call. Other ids send nothing.
void CSignalModPage::EnterSideEditor(int id) {
    if (id == IDC_EDIT_DTMF_CODE) {
        SendFreqBlockRecord(radio_, kModeTxMod, kSubDtmfCode, kDtmfCodeLength, kDtmfCode);
    }
}

}  // namespace dp
