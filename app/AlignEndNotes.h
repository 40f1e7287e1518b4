// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an Align dialog asks and says around the end of a run: whether flagged values go to the
// radio as found, and what the person must still see to (a radio that may still be keyed, a
// generator output that may still be on).
#include <string>
#include <vector>

#include <QString>

#include "align/Results.h"
#include "app/Presenters.h"
#include "data/Buffers.h"
#include "link/LinkState.h"

class QWidget;

namespace dp {

// Before an alignment's values are written: with flagged rows, asks (naming their count) whether
// they go to the radio as found; on No, or with no one to ask, each gets the radio's old value
// back in `image`. True when any was put back.
bool KeepOldUnlessFlaggedWanted(const YesNoQuestion& ask, QWidget* parent,
                                const std::vector<AlignRow>& rows, ImageBuffer& image);

// The lines (each after a line break) for a radio that may still be keyed (Align > Release
// Radio) and a generator output that may still be on (at `generatorMayBeOnAt`); empty when
// neither.
QString LeftOverNotes(const LinkState& link, const std::string& generatorMayBeOnAt);

}  // namespace dp
