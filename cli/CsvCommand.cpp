// SPDX-License-Identifier: GPL-3.0-or-later
// csv FILE.dat [--table NAME] [OUT.csv]: the calibration tables of a file, one row per point and
// field, with the default set's value beside each. Values are the file's own: nothing is
// repaired, so "In range" shows what Open would replace.
#include <iostream>
#include <optional>
#include <span>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "data/FileWrite.h"
#include "data/TableCsv.h"

namespace dpcli {

int RunCsv(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"table", "default"}, parsed, error, {"force"})) return Fail(error);
    if (parsed.positional.empty() || parsed.positional.size() > 2)
        return Fail(
            "usage: debugparam-cli csv FILE.dat [--table NAME] [--default DEFAULT.dat] "
            "[--force] [OUT.csv]");
    const std::string& input = parsed.positional[0];

    std::vector<dp::TableId> tables(dp::kAllTables.begin(), dp::kAllTables.end());
    if (const auto name = parsed.Option("table")) {
        const auto id = TableNamed(*name);
        if (!id) return Fail("no table named \"" + *name + "\" (tables: " + TableNames() + ")");
        tables = {*id};
    }

    dp::CalibData defaults;
    if (const dp::FileResult loaded = LoadDefault(defaults, parsed.Option("default")); !loaded.ok)
        return Fail(loaded.message);
    dp::ParamFileContents file;
    if (const dp::FileResult read = LoadParamFile(input, file); !read.ok) return Fail(read.message);

    const std::string csv =
        dp::TableCsv(tables, {file.freqBlock, file.image}, defaults.DefaultImage);
    Result()["file"] = input;
    Result()["tables"] = Json::array();
    for (dp::TableId id : tables) Result()["tables"].push_back(dp::TableName(id));
    Result()["written"] = Json::array();
    if (parsed.positional.size() == 1) {
        // Standard output is the result's: the CSV text goes into it.
        if (JsonMode()) {
            Result()["csv"] = csv;
            return kExitOk;
        }
        std::cout << csv << std::flush;
        return std::cout ? kExitOk : Fail("cannot write to standard output");
    }
    const std::string& output = parsed.positional[1];
    if (const auto refused = CheckTextOutput(input, output, parsed.Flag("force")))
        return Fail(*refused);
    if (const auto refused = CheckOutputFile(output)) return Fail(*refused);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(csv.data());
    if (const std::string failed = dp::WriteFileReplacing(output, {bytes, csv.size()});
        !failed.empty())
        return Fail("cannot write " + output + ": " + failed);
    RecordWritten(output);
    return kExitOk;
}

}  // namespace dpcli
