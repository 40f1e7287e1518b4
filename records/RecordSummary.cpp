// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/RecordSummary.h"

#include <nlohmann/json.hpp>

namespace dp {
namespace {

using Json = nlohmann::ordered_json;

// An empty optional becomes JSON null instead of a missing key, so each row object carries the
// same keys whether or not the row was measured, judged or changed.
template <typename T>
Json OptionalJson(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string RecordSummaryJson(const Record& record) {
    // Made an array at once: a default Json is null, so a record without rows would otherwise send
    // "rows": null where a reader expects [].
    Json rows = Json::array();
    for (const ResultRow& row : record.rows)
        rows.push_back({{"table", row.table},
                        {"band", row.band},
                        {"point", row.point},
                        {"field", row.field},
                        {"phase", row.phase},
                        {"measured", OptionalJson(row.measured)},
                        {"unit", row.unit},
                        {"min", OptionalJson(row.minimum)},
                        {"max", OptionalJson(row.maximum)},
                        {"pass", OptionalJson(row.pass)},
                        {"old", OptionalJson(row.oldValue)},
                        {"new", OptionalJson(row.newValue)},
                        {"flag", row.flag}});
    // Both conditions count further down: another command's verdict is dropped, and a station run
    // that has no verdict yet sends null, not an empty string.
    const bool stationRun = record.command == kStationCommand;
    // Json is the ordered kind, so the keys go out in the order written here; moving a line
    // changes the text sent.
    const Json summary = {
        {"id", record.uid},
        {"time_utc", record.timeUtc},
        {"station", record.station},
        {"operator", record.operatorName},
        {"serial", record.serial.empty() ? Json(nullptr) : Json(record.serial)},
        {"command", record.command},
        {"outcome", record.outcome},
        {"verdict", stationRun && !record.verdict.empty() ? Json(record.verdict) : Json(nullptr)},
        {"rows", rows},
        {"program_version", record.programVersion}};
    // Replacement characters for bytes that are not UTF-8 (a serial read off a radio), rather
    // than no message.
    return summary.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace dp
