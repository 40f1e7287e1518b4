#include "pages/PowerPage.h"

#include <algorithm>

#include "link/Command.h"
#include "link/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kSubLevel = 0x22;  // 1 byte: the power level being adjusted
}  // namespace

PageDescription CPowerPage::Describe() {
    return {
        .dialogId = IDD_POWER_PAGE,
        .table = &CalibTable(TableId::Power),
        .columns = FieldColumns(fields::kPower, 0, kSubLevel),
        .editors = {{.id = IDC_EDIT_POWER_VALUE, .upDownId = IDC_SPIN_POWER_VALUE}},
        // Kept open by a commit, the frequency editor gets the focus but its text is not selected.
        .freqEditor = {.keepOpen = {.selectAll = false, .takeFocus = true}},
        .mode = kModePower,
        .openNeedsMouseRow = false,
        .f2Opens = true,
        .rightButtonFocusesGrid = true,
        .buttons =
            BandPageButtons({{IDC_BTN_PTT_START, "PTT Start"}, {IDC_BTN_PTT_END, "PTT End"}}),
    };
}

CPowerPage::CPowerPage(Radio& radio, QWidget* parent) : CCalibPage(Describe(), radio, parent) {}

void CPowerPage::OnButton(int id) {
    if (id == IDC_BTN_PTT_START) {
        PttStart();
    } else if (id == IDC_BTN_PTT_END) {
        PttEnd();
    } else {
        CCalibPage::OnButton(id);
    }
}

void CPowerPage::PttStart() {
    const int row = Grid().Row();
    const int col = Grid().Col();
    CommitGrid();
    SendFreqRecord(radio_, kModePower, FreqOffset(row));
    if (radio_.link.LinkStatus != kLinkOk) return;
    // On the frequency column the "Low" level goes out.
    SendImageRecord(radio_, kModePower, kSubLevel, 1, ValueAddress(row, std::max(col, 1)));
    SendPttStart(radio_, kModePower);
}

void CPowerPage::PttEnd() { SendPttEnd(radio_, kModePower); }

}  // namespace dp
