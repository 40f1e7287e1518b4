// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/FlaggedValues.h"

#include "align/PowerSearch.h"

namespace dp {

bool FoundValue(const AlignRow& row) {
    return !row.Flagged() || row.flag == SearchFlagName(SearchFlag::Step);
}

int KeepOldWhereFlagged(const std::vector<AlignRow>& rows, ImageBuffer& image) {
    int kept = 0;
    for (const AlignRow& row : rows) {
        if (FoundValue(row)) continue;
        WriteLE(image, row.address, row.valueBytes, row.oldValue);
        // A fine value goes back with the gain code it was measured with.
        if (row.gainAddress && row.oldGain)
            image[*row.gainAddress] = static_cast<std::uint8_t>(*row.oldGain);
        ++kept;
    }
    return kept;
}

}  // namespace dp
