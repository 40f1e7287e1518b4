// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// debugparam-cli with the records in a test's own SQLite file, and the one record a run left
// there, read back through `records` as a user would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace dptest {

// `cli` with its records in `records` (an SQLite file) and no outbox or port list of the host.
inline ProcessResult RunWithRecords(const std::string& cli, const std::filesystem::path& records,
                                    const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout) {
    std::vector<std::string> full{"-u", "DEBUGPARAM_RECORDS_OUTBOX",
                                  "DEBUGPARAM_RECORDS=sqlite:" + records.string(), cli};
    full.insert(full.end(), args.begin(), args.end());
    return RunProcess("/usr/bin/env", full, {}, timeout);
}

// The records in `records` ("records --json"), newest first, each with its rows ("records
// show ID --json").
inline std::vector<nlohmann::json> RecordsIn(const std::string& cli,
                                             const std::filesystem::path& records) {
    using nlohmann::json;
    const auto run = [&](const std::vector<std::string>& args) {
        const ProcessResult result =
            RunWithRecords(cli, records, args, std::chrono::milliseconds(60000));
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        return json::parse(result.out, nullptr, false);
    };
    std::vector<json> found;
    const json list = run({"records", "--json"});
    if (!list.is_object() || !list["records"].is_array()) {
        ADD_FAILURE() << list.dump();
        return found;
    }
    for (const json& record : list["records"]) {
        const json shown =
            run({"records", "show", std::to_string(record["id"].get<long long>()), "--json"});
        found.push_back(shown.is_object() ? shown["record"] : json());
    }
    return found;
}

}  // namespace dptest
