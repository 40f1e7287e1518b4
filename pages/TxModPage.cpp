#include "pages/TxModPage.h"

#include <array>

#include "link/Command.h"
#include "link/LinkState.h"
#include "pages/GainPicker.h"
#include "pages/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

// Sub-commands of mode 0x20; they do not follow the column order.
constexpr std::uint8_t kSubMicGain = 0x10;  // 1 byte: MIC step code
constexpr std::uint8_t kSubMicFine = 0x11;  // 2 bytes
constexpr std::uint8_t kSubLimit = 0x12;    // 2 bytes
constexpr std::uint8_t kSubModGain = 0x13;  // 1 byte: MOD step code
constexpr std::uint8_t kSubModFine = 0x14;  // 2 bytes

constexpr std::int32_t kFineMax = 0x2A73;
constexpr std::int32_t kLimitMax = 0x3FFF;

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

EditorDescription MakeValueEditor(int id, int upDownId, bool upperCase) {
    EditorDescription editor;
    editor.id = id;
    editor.kind = EditorKind::Value;
    editor.textLimit = 4;
    editor.upDownId = upDownId;
    editor.upperCase = upperCase;
    editor.keepOpen = {.selectAll = true, .takeFocus = false};
    editor.resetTextAboveRange = true;
    return editor;
}

}  // namespace

PageDescription CTxModPage::Layout() {
    PageDescription layout;
    layout.dialogId = IDD_TX_MOD_PAGE;
    layout.table = &CalibTable(TableId::TxMod);
    layout.kind = PageKind::Live;
    layout.mode = kModeTxMod;

    layout.editors = {
        GainPickerEditor(IDC_COMBO_MIC_GAIN),
        GainPickerEditor(IDC_COMBO_MOD_GAIN),
        MakeValueEditor(IDC_EDIT_LIMIT_VALUE, IDC_SPIN_LIMIT_VALUE, false),
        MakeValueEditor(IDC_EDIT_FINE_VALUE, IDC_SPIN_FINE_VALUE, true),
    };
    // offset, width, header, lo, hi, fallback, editor, sub, items
    layout.columns = {
        ValueColumn{0, 1, "MIC Gain db", 0, kGainCodeMax, 0, kMicPicker, kSubMicGain,
                    kGainSteps0To22},
        ValueColumn{1, 1, "MOD Gain db", 0, kGainCodeMax, 0, kModPicker, kSubModGain,
                    kGainStepsMuteTo0},
        ValueColumn{2, 2, "MIC Fine (0-2A73)", 0, kFineMax, 0, kFineEditor, kSubMicFine, {}},
        ValueColumn{4, 2, "MOD Fine (0-2A73)", 0, kFineMax, 0, kFineEditor, kSubModFine, {}},
        ValueColumn{6, 2, "Limit Ctrl (0-3FFF)", 0, kLimitMax, 0, kLimitEditor, kSubLimit, {}},
    };
    layout.freqEditor.textLimit = 9;
    layout.freqEditor.closeOnEveryCommit = true;

    layout.fixedRows = 1;
    layout.header = HeaderForm::TextMatrix;
    layout.firstHeader = "Freq";
    layout.colWidths = {1500, 1000, 1000, 1000, 1000, 1000};
    layout.checkStoredOnFill = false;

    layout.openNeedsMouseRow = true;
    layout.f2Opens = false;
    layout.rightButtonFocusesGrid = false;
    layout.spinEnter = SpinEnter::OnRelease;
    layout.store = StoreForm::Tables;

    layout.size = {0, 0, 348, 262};
    layout.tabRect = {16, 45, 316, 178};
    layout.gridRect = {24, 65, 300, 153};
    layout.buttons = {
        {IDC_BTN_PTT_START, "PTT Start", ButtonRowPlace(1)},
        {IDC_BTN_PTT_END, "PTT End", ButtonRowPlace(2)},
        {IDC_BTN_STORE_CURRENT, "Stroe Current", ButtonRowPlace(3)},
        {IDC_BTN_STORE_ALL, "Store All", kStoreAllPlace},
    };
    return layout;
}

CTxModPage::CTxModPage(Radio& radio, QWidget* parent) : CCalibPage(Layout(), radio, parent) {}

void CTxModPage::OnButton(int id) {
    switch (id) {
        case IDC_BTN_PTT_START: PttStart(); break;
        case IDC_BTN_PTT_END: SendPttEnd(radio_, kModeTxMod); break;
        default: CCalibPage::OnButton(id); break;
    }
}

// Only a failed frequency record stops it; the value records go out whatever their outcome,
// and the PTT start is tried after them.
void CTxModPage::PttStart() {
    const int row = Grid().Row();
    CommitGrid();
    if (SendFreqRecord(radio_, kModeTxMod, FreqOffset(row)) != kLinkOk) return;
    SendFieldRecords(row, kPttStartRecords);
    SendPttStart(radio_, kModeTxMod);
}

}  // namespace dp
