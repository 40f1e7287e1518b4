// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What goes to the radio after an alignment: a flagged value (unreachable, a step, a spread too
// wide, too little SINAD) was not found, so the radio keeps the value it had there, unless the
// person asks for the flagged values too.
#include <vector>

#include "align/Results.h"
#include "data/Buffers.h"

namespace dp {

// Puts each flagged row's old value back at its place in `image`; the number of rows put back.
int KeepOldWhereFlagged(const std::vector<AlignRow>& rows, ImageBuffer& image);

}  // namespace dp
