// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PageBandTable.h"

namespace dp {

// Maps a tab to its band past the empty ones: counts {3, 0, 2} put tab 1 at band 2.
int BandFromTab(int tabIndex, std::span<const int> counts, int n) {
    int seen = 0;
    for (int band = 0; band < n && band < static_cast<int>(counts.size()); ++band) {
        if (counts[band] != 0 && ++seen == tabIndex + 1) return band;
    }
    return -1;
}

}  // namespace dp
