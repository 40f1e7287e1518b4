// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/FlaggedValues.h"

namespace dp {

int KeepOldWhereFlagged(const std::vector<AlignRow>& rows, ImageBuffer& image) {
    int kept = 0;
    for (const AlignRow& row : rows) {
        if (!row.Flagged()) continue;
        WriteLE(image, row.address, row.valueBytes, row.oldValue);
        ++kept;
    }
    return kept;
}

}  // namespace dp
