// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The gain code columns of the Tx Mod and Rx Test pages: a stored code 0..7 picks a step of one
// of two lists, and a drop-down list edits it. The same code is a different gain in each list.
#include <cstdint>
#include <vector>

#include "pages/PageDescription.h"

namespace dp {

constexpr std::int32_t kGainCodeMax = 7;

// dB: MIC gain (Tx Mod) and DISC gain (Rx Test).
inline const std::vector<const char*> kGainSteps0To22{"0",    "3.2",  "6.4",  "9.6",
                                                      "12.8", "16.0", "19.2", "22.4"};
// dB: MOD gain (Tx Mod) and AUDIO gain (Rx Test); code 0 is "mute".
inline const std::vector<const char*> kGainStepsMuteTo0{"mute", "-19.2", "-16.0", "-12.8",
                                                        "-9.6", "-6.4",  "-3.2",  "0"};

// The drop-down list editor of a gain column: CommitGrid leaves it open without its text
// selected and without taking the focus.
inline EditorDescription GainPickerEditor(int id) {
    EditorDescription picker;
    picker.id = id;
    picker.kind = EditorKind::Combo;
    picker.keepOpen = {.selectAll = false, .takeFocus = false};
    return picker;
}

}  // namespace dp
