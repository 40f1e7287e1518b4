// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RxTestPage.h"

#include <array>

#include "link/Command.h"
#include "link/LinkState.h"
#include "link/TestModes.h"
#include "pages/GainPicker.h"
#include "res/resource.h"

namespace dp {
namespace {

// Editors in the order CommitGrid commits them (after the frequency editor).
enum EditorIndex { kFineEditor, kDiscPicker, kAudioPicker };

// "Test" sends the gains first, then the fine levels, each as its own exchange.
constexpr std::array<FieldRecord, 4> kTestRecords{{
    {kSubDiscGain, 1, 1},
    {kSubAudioGain, 1, 2},
    {kSubDiscFine, 2, 3},
    {kSubAudioFine, 2, 4},
}};

// Only a failed frequency record stops Test; the settings and the test start then go out
// whatever each one's outcome.
void Test(CCalibPage& page) {
    const int row = page.Grid().Row();
    page.CommitGrid();
    if (page.SendPointAndFields(row, kTestRecords))
        SendTestRecord(page.RadioLink(), kModeAnalogRx, kTestStart);
}

}  // namespace

PageDescription CRxTestPage::Describe() {
    using fields::kRxTest;
    return {
        .dialogId = IDD_RX_TEST_PAGE,
        .table = &CalibTable(TableId::RxTest),
        .columns =
            {
                FieldColumn(FieldNamed(kRxTest, "DISC Gain"), kDiscPicker, kSubDiscGain,
                            kGainSteps0To22),
                FieldColumn(FieldNamed(kRxTest, "AUDIO Gain"), kAudioPicker, kSubAudioGain,
                            kGainStepsMuteTo0),
                FieldColumn(FieldNamed(kRxTest, "DISC Fine"), kFineEditor, kSubDiscFine),
                FieldColumn(FieldNamed(kRxTest, "AUDIO Fine"), kFineEditor, kSubAudioFine),
            },
        .editors =
            {
                KeptOpenValueEditor(IDC_EDIT_FINE_VALUE, IDC_SPIN_FINE_VALUE, 4),
                GainPickerEditor(IDC_COMBO_DISC_GAIN),
                GainPickerEditor(IDC_COMBO_AUDIO_GAIN),
            },
        .freqEditor = {.keepOpen = {.takeFocus = false}},
        .mode = kModeAnalogRx,
        .fixedRows = 1,
        .header = HeaderForm::TextMatrix,
        .checkStoredOnFill = true,
        // After its record Enter goes on to the window around the page, which drops it.
        .enterPassesOn = true,
        .size = {0, 0, 348, 261},
        .buttons = BandPageButtons({{IDC_BTN_TEST, "Test", &Test}, {IDC_BTN_END, "End"}}),
    };
}

CRxTestPage::CRxTestPage(Radio& radio, QWidget* parent) : CCalibPage(Describe(), radio, parent) {}

}  // namespace dp
