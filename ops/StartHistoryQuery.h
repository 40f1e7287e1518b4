// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line's history an alignment starts its searches from, out of the records in use: for each
// table searched (Power, Rx Tuning), what the plan's "history" section asks of the records'
// last alignments on other radios. The window and the command line fill it the same way.
#include <span>
#include <string>

#include "align/Plan.h"
#include "align/StartHistory.h"
#include "data/TableMap.h"
#include "records/RecordStore.h"

namespace dp {

// `serial`: the radio's own, whose records are left out; empty when not known. Tables that no
// search starts in (SQL, RSSI) add nothing; with the plan's history off, nothing either.
// RecordsError when the records cannot be read.
StartHistory QueryStartHistory(RecordStore& store, const HistoryPlan& plan,
                               std::span<const TableId> tables, const std::string& serial);

}  // namespace dp
