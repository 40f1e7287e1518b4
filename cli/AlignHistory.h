// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line's history an align command starts its searches from (ops/StartHistoryQuery.h), out
// of the run's records. Records that cannot be read leave the run without history (a line on
// standard output): the radio work is never held up by the records. Each table searched shows
// in the result's "history" how many values it started from.
#include <span>
#include <string>

#include "align/Plan.h"
#include "align/StartHistory.h"
#include "data/TableMap.h"

namespace dpcli {

// `serial`: the radio's own (--serial), whose records are left out; empty when not known.
dp::StartHistory LoadStartHistory(const dp::HistoryPlan& plan, std::span<const dp::TableId> tables,
                                  const std::string& serial);

}  // namespace dpcli
