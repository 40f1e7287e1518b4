// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tone Mod (dialog 177, slot 3): the modulation level of five CTCSS tones, of DCS 023N, and the
// MEV byte per point. The header row is selectable: Enter on a tone header sends that tone's
// selector from ToneSelectTable. "PTT Start" keys mode 0x20 with the current column's tone.
#include "pages/CalibPage.h"

namespace dp {

class CToneModPage : public CCalibPage {
    Q_OBJECT
public:
    CToneModPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();

protected:
    void EnterRecord(int row, int col) override;
};

}  // namespace dp
