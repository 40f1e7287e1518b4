// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The constant description of a page's table, one band at a time: the band list (tab texts and
// frequency limits), the points per band, the per-band bases in ParamImage and FreqBlock and the
// entry size. It is the table map's BandTable; pages take theirs from CalibTable().
#include <span>

#include "data/TableMap.h"

namespace dp {

using PageBandTable = BandTable;

// The band shown by tab tabIndex: walks bands 0..n-1 and returns the one at which the number of
// bands with points reaches tabIndex + 1; -1 when there is none.
int BandFromTab(int tabIndex, std::span<const int> counts, int n);

}  // namespace dp
