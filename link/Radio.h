// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything an exchange with the radio touches, handed by reference to the command layer,
// image transfer and the pages.
#include "data/Buffers.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"

namespace dp {

struct Radio {
    CalibData& data;
    LinkState& link;
    LinkUi& ui;
};

}  // namespace dp
