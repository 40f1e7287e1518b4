// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/TxModPage.h"

#include <array>

#include "link/Command.h"
#include "link/LinkState.h"
#include "link/TestModes.h"
#include "pages/GainPicker.h"
#include "res/resource.h"

namespace dp {
namespace {

// Editors in the order CommitGrid commits them (after the frequency editor).
enum EditorIndex { kMicPicker, kModPicker, kLimitEditor, kFineEditor };

// PTT Start sends the row's values in this order, each as its own exchange.
constexpr std::array<FieldRecord, 5> kPttStartRecords{{
    {kSubMicGain, 1, 1},
    {kSubModGain, 1, 2},
    {kSubMicFine, 2, 3},
    {kSubModFine, 2, 4},
    {kSubLimit, 2, 5},
}};

// Only a failed frequency record stops PTT Start; the value records go out whatever their
// outcome, and the PTT start is tried after them.
void PttStart(CCalibPage& page) {
    const int row = page.Grid().Row();
    page.CommitGrid();
    if (page.SendPointAndFields(row, kPttStartRecords)) SendPttStart(page.RadioLink(), kModeTxMod);
}

}  // namespace

PageDescription CTxModPage::Describe() {
    using fields::kTxMod;
    return {
        .dialogId = IDD_TX_MOD_PAGE,
        .table = &CalibTable(TableId::TxMod),
        .columns =
            {
                FieldColumn(FieldNamed(kTxMod, "MIC Gain"), kMicPicker, kSubMicGain,
                            kGainSteps0To22),
                FieldColumn(FieldNamed(kTxMod, "MOD Gain"), kModPicker, kSubModGain,
                            kGainStepsMuteTo0),
                FieldColumn(FieldNamed(kTxMod, "MIC Fine"), kFineEditor, kSubMicFine),
                FieldColumn(FieldNamed(kTxMod, "MOD Fine"), kFineEditor, kSubModFine),
                FieldColumn(FieldNamed(kTxMod, "Limit Ctrl"), kLimitEditor, kSubLimit),
            },
        .editors =
            {
                GainPickerEditor(IDC_COMBO_MIC_GAIN),
                GainPickerEditor(IDC_COMBO_MOD_GAIN),
                KeptOpenValueEditor(IDC_EDIT_LIMIT_VALUE, IDC_SPIN_LIMIT_VALUE, 4, false),
                KeptOpenValueEditor(IDC_EDIT_FINE_VALUE, IDC_SPIN_FINE_VALUE, 4),
            },
        .freqEditor = {.closeOnEveryCommit = true},
        .mode = kModeTxMod,
        .fixedRows = 1,
        .header = HeaderForm::TextMatrix,
        .size = {0, 0, 348, 262},
        .buttons = BandPageButtons(
            {{IDC_BTN_PTT_START, "PTT Start", &PttStart}, {IDC_BTN_PTT_END, "PTT End"}},
            "Stroe Current"),
    };
}

CTxModPage::CTxModPage(Radio& radio, QWidget* parent) : CCalibPage(Describe(), radio, parent) {}

}  // namespace dp
