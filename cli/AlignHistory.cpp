// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AlignHistory.h"

#include <exception>
#include <iostream>

#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/RadioRecord.h"
#include "ops/StartHistoryQuery.h"

namespace dpcli {

// Both ways of failing, a null recorder with its reason in `error` and an exception, end in the
// same string, so the loop below reports them alike and the caller still gets a history to pass
// on.
dp::StartHistory LoadStartHistory(const dp::HistoryPlan& plan, std::span<const dp::TableId> tables,
                                  const std::string& serial) {
    dp::StartHistory history;
    std::string error;
    try {
        if (plan.use)
            if (dp::Recorder* recorder = RunRecorder(error))
                history = dp::QueryStartHistory(recorder->Primary(), plan, tables, serial);
    } catch (const std::exception& failure) {
        // A throwing query never reaches the assignment, so `history` is still the default one.
        error = failure.what();
    }
    for (const dp::TableId table : tables) {
        // Other tables are passed over: a receiver run with RxTuning, Sql and Rssi reports
        // RxTuning alone.
        if (table != dp::TableId::Power && table != dp::TableId::RxTuning) continue;
        const std::string name = dp::TableName(table);
        const std::size_t values = history.Count(table);
        if (!error.empty())
            WriteLine(std::cout, name + ": no history (" + error + ")");
        else if (values > 0)
            WriteLine(std::cout, name + ": starting from the line's history of " +
                                     std::to_string(values) + " values");
        // Set even when no line was printed, as with `plan.use` off.
        Result()["history"][name] = values;
    }
    return history;
}

}  // namespace dpcli
