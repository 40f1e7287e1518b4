// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/StartHistoryQuery.h"

#include "records/LineHistory.h"

namespace dp {

// Gathers the starting values for an alignment's searches: one LineHistory query for each Power or
// Rx Tuning entry in the list, with all answers merged into one StartHistory.
StartHistory QueryStartHistory(RecordStore& store, const HistoryPlan& plan,
                               std::span<const TableId> tables, const std::string& serial) {
    StartHistory history;
    // With the history off the store is not queried, so unreadable records raise no error here.
    if (!plan.use) return history;
    for (const TableId table : tables) {
        if (table != TableId::Power && table != TableId::RxTuning) continue;
        HistoryQuery query;
        query.table = TableName(table);
        query.serial = serial;
        query.station = plan.station;
        query.serialPrefix = plan.serialPrefix;
        query.last = static_cast<std::size_t>(plan.last);
        query.least = kLeastHistory;
        for (const HistoryValue& value : LineHistory(store, query))
            history.Add(table, value.band, value.point, value.field, value.value);
    }
    return history;
}

}  // namespace dp
