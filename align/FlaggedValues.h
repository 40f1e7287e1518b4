// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What goes to the radio after an alignment: a flagged value (unreachable, out of readings, a
// spread too wide, too little SINAD) was not found, so the radio keeps the value it had there,
// unless the person asks for the flagged values too. A "step" is found: the two bytes either
// side of the target were both measured and the closer is as near as the radio's steps allow.
#include <vector>

#include "align/Results.h"
#include "data/Buffers.h"

namespace dp {

// Whether the row's value was found (it goes to the radio as found).
bool FoundValue(const AlignRow& row);
// Puts the old value of each row not found back at its place in `image`; the number put back.
int KeepOldWhereFlagged(const std::vector<AlignRow>& rows, ImageBuffer& image);

}  // namespace dp
