// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's last way out. Qt ends the process itself when the X display goes away (a
// dropped remote session, a crashed desktop): exit() from inside the event loop, past every
// destructor that would end the radio's test or PTT mode. While an EndStartsAtExit lives, that
// exit first ends the outstanding starts of its link (link/ModeRelease.h), so the radio is not
// left transmitting.
#include "link/LinkState.h"

namespace dp {

class EndStartsAtExit {
public:
    explicit EndStartsAtExit(LinkState& link);
    // The ordinary way out ends the starts itself (the main window's destructor).
    ~EndStartsAtExit();
    EndStartsAtExit(const EndStartsAtExit&) = delete;
    EndStartsAtExit& operator=(const EndStartsAtExit&) = delete;
};

}  // namespace dp
