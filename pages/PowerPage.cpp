// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PowerPage.h"

#include <algorithm>

#include "link/Command.h"
#include "link/TestModes.h"
#include "res/resource.h"

namespace dp {
namespace {

// PTT Start: the row's point, and only once it was accepted the current column's level (the
// "Low" level on the frequency column), then the PTT start.
void PttStart(CCalibPage& page) {
    Radio& radio = page.RadioLink();
    const int row = page.Grid().Row();
    const int col = page.Grid().Col();
    page.CommitGrid();
    SendFreqRecord(radio, kModePower, page.FreqOffset(row));
    if (radio.link.LinkStatus != kLinkOk) return;
    SendImageRecord(radio, kModePower, kSubPowerLevel, 1, page.ValueAddress(row, std::max(col, 1)));
    SendPttStart(radio, kModePower);
}

}  // namespace

PageDescription CPowerPage::Describe() {
    return {
        .dialogId = IDD_POWER_PAGE,
        .table = &CalibTable(TableId::Power),
        .columns = FieldColumns(fields::kPower, 0, kSubPowerLevel),
        .editors = {{.id = IDC_EDIT_POWER_VALUE, .upDownId = IDC_SPIN_POWER_VALUE}},
        // Kept open by a commit, the frequency editor gets the focus but its text is not selected.
        .freqEditor = {.keepOpen = {.selectAll = false, .takeFocus = true}},
        .mode = kModePower,
        .openNeedsMouseRow = false,
        .f2Opens = true,
        .rightButtonFocusesGrid = true,
        .buttons = BandPageButtons(
            {{IDC_BTN_PTT_START, "PTT Start", &PttStart}, {IDC_BTN_PTT_END, "PTT End"}}),
    };
}

CPowerPage::CPowerPage(Radio& radio, QWidget* parent) : CCalibPage(Describe(), radio, parent) {}

}  // namespace dp
