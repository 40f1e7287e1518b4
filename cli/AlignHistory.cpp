// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AlignHistory.h"

#include <exception>
#include <iostream>

#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/RadioRecord.h"
#include "records/LineHistory.h"

namespace dpcli {

dp::StartHistory LoadStartHistory(const dp::HistoryPlan& plan, dp::TableId table,
                                  const std::string& serial) {
    dp::StartHistory history;
    const std::string name = dp::TableName(table);
    // How many values the searches started from, 0 with none: in every run's result.
    Result()["history"][name] = 0;
    if (!plan.use) return history;
    std::string error;
    try {
        dp::Recorder* recorder = RunRecorder(error);
        if (recorder != nullptr) {
            dp::HistoryQuery query;
            query.table = name;
            query.serial = serial;
            query.station = plan.station;
            query.serialPrefix = plan.serialPrefix;
            query.last = static_cast<std::size_t>(plan.last);
            query.least = dp::kLeastHistory;
            for (const dp::HistoryValue& value : dp::LineHistory(recorder->Primary(), query))
                history.Add(table, value.band, value.point, value.field, value.value);
        }
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!error.empty())
        WriteLine(std::cout, name + ": no history (" + error + ")");
    else if (!history.Empty())
        WriteLine(std::cout, name + ": starting from the line's history of " +
                                 std::to_string(history.Size()) + " values");
    Result()["history"][name] = history.Size();
    return history;
}

}  // namespace dpcli
