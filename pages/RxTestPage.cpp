#include "pages/RxTestPage.h"

#include <array>

#include "link/Command.h"
#include "link/LinkState.h"
#include "pages/GainPicker.h"
#include "pages/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

// Sub-commands of mode 0x30.
constexpr std::uint8_t kSubDiscGain = 0x10;   // 1 byte: DISC step code
constexpr std::uint8_t kSubDiscFine = 0x11;   // 2 bytes
constexpr std::uint8_t kSubAudioGain = 0x12;  // 1 byte: AUDIO step code
constexpr std::uint8_t kSubAudioFine = 0x13;  // 2 bytes

constexpr std::int32_t kFineMax = 0x2A73;

// Editors in the order CommitGrid commits them (after the frequency editor).
enum EditorIndex { kFineEditor, kDiscPicker, kAudioPicker };

// "Test" sends the gains first, then the fine levels, each as its own exchange.
constexpr std::array<FieldRecord, 4> kTestRecords{{
    {kSubDiscGain, 1, 1},
    {kSubAudioGain, 1, 2},
    {kSubDiscFine, 2, 3},
    {kSubAudioFine, 2, 4},
}};

}  // namespace

PageDescription CRxTestPage::Layout() {
    PageDescription layout;
    layout.dialogId = IDD_RX_TEST_PAGE;
    layout.table = &CalibTable(TableId::RxTest);
    layout.kind = PageKind::Live;
    layout.mode = kModeAnalogRx;

    EditorDescription fine;
    fine.id = IDC_EDIT_FINE_VALUE;
    fine.kind = EditorKind::Value;
    fine.textLimit = 4;
    fine.upDownId = IDC_SPIN_FINE_VALUE;
    fine.upperCase = true;
    fine.keepOpen = {.selectAll = true, .takeFocus = false};
    fine.resetTextAboveRange = true;
    layout.editors = {fine, GainPickerEditor(IDC_COMBO_DISC_GAIN),
                      GainPickerEditor(IDC_COMBO_AUDIO_GAIN)};

    // offset, width, header, lo, hi, fallback, editor, sub, items
    layout.columns = {
        ValueColumn{0, 1, "DISC Gain db", 0, kGainCodeMax, 0, kDiscPicker, kSubDiscGain,
                    kGainSteps0To22},
        ValueColumn{1, 1, "AUDIO Gain db", 0, kGainCodeMax, 0, kAudioPicker, kSubAudioGain,
                    kGainStepsMuteTo0},
        ValueColumn{2, 2, "DISC FIne (0-2A73)", 0, kFineMax, 0, kFineEditor, kSubDiscFine, {}},
        ValueColumn{4, 2, "AUDIO Fine (0-2A73)", 0, kFineMax, 0, kFineEditor, kSubAudioFine, {}},
    };
    layout.freqEditor.textLimit = 9;
    layout.freqEditor.keepOpen = {.selectAll = true, .takeFocus = false};

    layout.fixedRows = 1;
    layout.header = HeaderForm::TextMatrix;
    layout.firstHeader = "Freq";
    layout.colWidths = {1500, 1000, 1000, 1000, 1000};
    layout.checkStoredOnFill = true;

    layout.openNeedsMouseRow = true;
    layout.f2Opens = false;
    layout.rightButtonFocusesGrid = false;
    layout.spinEnter = SpinEnter::OnRelease;
    // After its record Enter goes on to the window around the page, which drops it.
    layout.enterPassesOn = true;
    layout.store = StoreForm::Tables;

    layout.size = {0, 0, 348, 261};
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

CRxTestPage::CRxTestPage(Radio& radio, QWidget* parent) : CCalibPage(Layout(), radio, parent) {}

void CRxTestPage::OnButton(int id) {
    switch (id) {
        case IDC_BTN_TEST: Test(); break;
        case IDC_BTN_END: SendTestRecord(radio_, kModeAnalogRx, kTestEnd); break;
        default: CCalibPage::OnButton(id); break;
    }
}

// Only a failed frequency record stops it; the settings and the test start then go out
// whatever each one's outcome.
void CRxTestPage::Test() {
    const int row = Grid().Row();
    CommitGrid();
    if (SendFreqRecord(radio_, kModeAnalogRx, FreqOffset(row)) != kLinkOk) return;
    SendFieldRecords(row, kTestRecords);
    SendTestRecord(radio_, kModeAnalogRx, kTestStart);
}

}  // namespace dp
