// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Signal Mod (dialog 178, slot 4): the DTMF and 1750 Hz tone levels of every Tone Mod record
// (bytes 0xE and 0xF), tested at this page's own frequency points, and the DTMF code digit
// (FreqBlock 0xFD0) that the radio sends during "PTT DTMF".
#include "pages/CalibPage.h"

namespace dp {

class CSignalModPage : public CCalibPage {
    Q_OBJECT
public:
    CSignalModPage(Radio& radio, QWidget* parent);

    static PageDescription Describe();

protected:
    void EnterSideEditor(int id) override;
};

}  // namespace dp
