// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line's history an align run starts its searches from: what the records in use hold of the
// table's last alignments on other radios, as the plan's "history" narrows them. Records that
// cannot be read leave the run without history (a line on standard output): the radio work is
// never held up by the records.
#include <string>

#include "align/Plan.h"
#include "align/StartHistory.h"
#include "data/TableMap.h"

namespace dpcli {

// `serial`: the radio's own (--serial), whose records are left out; empty when not known.
dp::StartHistory LoadStartHistory(const dp::HistoryPlan& plan, dp::TableId table,
                                  const std::string& serial);

}  // namespace dpcli
