// SPDX-License-Identifier: GPL-3.0-or-later
// records [filters] [--csv], records show ID [--before|--after --out FILE.dat], records stats
// --table NAME [--band NAME] [--since DATE], records sync: the records of radio operations
// kept by this station (or the line's shared server), looked up from the command line.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/RadioRecord.h"
#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "records/LineStats.h"
#include "records/RecordSets.h"
#include "records/RecordStore.h"
#include "records/Recorder.h"

namespace dpcli {
namespace {

std::optional<std::string> CheckSince(const ParsedArgs& parsed, std::string& since) {
    since = parsed.Option("since").value_or("");
    if (!since.empty() && !dp::IsSinceDate(since))
        return "--since takes a UTC date, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], not \"" + since +
               "\"";
    return std::nullopt;
}

Json RecordJson(const dp::Record& record) {
    Json json = Json::object();
    json["id"] = record.id;
    json["time_utc"] = record.timeUtc;
    json["station"] = record.station;
    json["operator"] = record.operatorName;
    json["program_version"] = record.programVersion;
    json["port"] = record.port;
    json["serial"] = record.serial;
    json["command"] = record.command;
    json["outcome"] = record.outcome;
    json["error"] = record.error;
    json["file"] = record.file;
    json["verdict"] = record.verdict;
    json["limits_version"] = record.limitsVersion;
    json["limits_sha256"] = record.limitsSha256;
    json["before_sha256"] = record.beforeSha256.empty() ? Json(nullptr) : Json(record.beforeSha256);
    json["after_sha256"] = record.afterSha256.empty() ? Json(nullptr) : Json(record.afterSha256);
    return json;
}

template <typename T>
Json OptionalJson(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json RowJson(const dp::ResultRow& row) {
    return {{"table", row.table},
            {"band", row.band},
            {"point", row.point},
            {"field", row.field},
            {"target", OptionalJson(row.target)},
            {"old", OptionalJson(row.oldValue)},
            {"new", OptionalJson(row.newValue)},
            {"measured", OptionalJson(row.measured)},
            {"readings", row.readings},
            {"flag", row.flag},
            {"phase", row.phase},
            {"unit", row.unit},
            {"min", OptionalJson(row.minimum)},
            {"max", OptionalJson(row.maximum)},
            {"pass", OptionalJson(row.pass)}};
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

template <typename T>
std::string OptionalText(const std::optional<T>& value) {
    if (!value) return "-";
    if constexpr (std::is_floating_point_v<T>)
        return Number(*value);
    else
        return std::to_string(*value);
}

// Columns padded to their widest cell, two spaces apart.
void PrintColumns(const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::size_t> widths;
    for (const auto& line : lines)
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], line[i].size());
        }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            if (i + 1 < line.size()) text += std::string(widths[i] - line[i].size() + 2, ' ');
        }
        std::cout << text << '\n';
    }
}

// The records database, or the failure line.
dp::RecordStore* OpenStore(std::string& error) {
    dp::Recorder* recorder = RunRecorder(error);
    if (!recorder) return nullptr;
    try {
        return &recorder->Primary();
    } catch (const dp::RecordsError& failure) {
        error = failure.what();
        return nullptr;
    }
}

int ListRecords(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"serial", "station", "since", "command"}, parsed, error, {"csv"}))
        return Fail("records: " + error);
    if (!parsed.positional.empty())
        return Fail("records: unexpected argument " + parsed.positional[0]);
    dp::RecordFilter filter;
    if (auto wrong = CheckSince(parsed, filter.since)) return Fail("records: " + *wrong);
    filter.serial = parsed.Option("serial").value_or("");
    filter.station = parsed.Option("station").value_or("");
    filter.command = parsed.Option("command").value_or("");
    dp::RecordStore* store = OpenStore(error);
    if (!store) return Fail(error);
    std::vector<dp::Record> records;
    try {
        records = store->List(filter);
    } catch (const dp::RecordsError& failure) {
        return Fail(failure.what());
    }
    Json& list = Result()["records"] = Json::array();
    for (const dp::Record& record : records) list.push_back(RecordJson(record));
    if (JsonMode()) return kExitOk;
    if (parsed.Flag("csv")) {
        std::cout << "id,time_utc,station,operator,program_version,port,serial,command,outcome,"
                     "error,file,before_sha256,after_sha256\n";
        for (const dp::Record& r : records)
            std::cout << r.id << ',' << r.timeUtc << ',' << CsvField(r.station) << ','
                      << CsvField(r.operatorName) << ',' << CsvField(r.programVersion) << ','
                      << CsvField(r.port) << ',' << CsvField(r.serial) << ',' << CsvField(r.command)
                      << ',' << CsvField(r.outcome) << ',' << CsvField(r.error) << ','
                      << CsvField(r.file) << ',' << r.beforeSha256 << ',' << r.afterSha256 << '\n';
        return kExitOk;
    }
    std::vector<std::vector<std::string>> lines{
        {"ID", "Time (UTC)", "Station", "Serial", "Command", "Outcome", "Port", "File"}};
    for (const dp::Record& r : records)
        lines.push_back({std::to_string(r.id), r.timeUtc, r.station,
                         r.serial.empty() ? "-" : r.serial, r.command, r.outcome, r.port,
                         r.file.empty() ? "-" : r.file});
    PrintColumns(lines);
    std::cout << records.size() << " records\n";
    return kExitOk;
}

int ShowRecord(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"out", "default"}, parsed, error, {"before", "after"}))
        return Fail("records show: " + error);
    if (parsed.positional.size() != 1) return Fail("records show needs one record ID");
    std::int64_t id = 0;
    try {
        std::size_t used = 0;
        id = std::stoll(parsed.positional[0], &used);
        if (used != parsed.positional[0].size()) throw std::invalid_argument("trailing");
    } catch (const std::exception&) {
        return Fail("records show: \"" + parsed.positional[0] + "\" is not a record ID");
    }
    const bool before = parsed.Flag("before");
    const bool after = parsed.Flag("after");
    const std::optional<std::string> out = parsed.Option("out");
    if (before && after) return Fail("records show: --before or --after, not both");
    if ((before || after) != out.has_value())
        return Fail("records show: --before and --after go with --out FILE.dat");
    if (out)
        if (auto unwritable = CheckOutputFile(*out)) return Fail(*unwritable);
    dp::RecordStore* store = OpenStore(error);
    if (!store) return Fail(error);
    std::optional<dp::Record> record;
    try {
        record = store->Find(id);
    } catch (const dp::RecordsError& failure) {
        return Fail(failure.what());
    }
    if (!record) return Fail("records show: no record " + std::to_string(id));
    Json json = RecordJson(*record);
    json["rows"] = Json::array();
    for (const dp::ResultRow& row : record->rows) json["rows"].push_back(RowJson(row));
    Result()["record"] = json;

    if (out) {
        const std::optional<dp::WindowBytes>& set = before ? record->before : record->after;
        const char* which = before ? "before" : "after";
        if (!set || set->size() != dp::kWindowEnd - dp::kWindowStart)
            return Fail("record " + std::to_string(id) + " has no set " + which + " it");
        // The window over the default set: the rest of a parameter file (its frequency points,
        // the bytes outside the window) is what Read leaves there too.
        auto data = std::make_unique<dp::CalibData>();
        if (const dp::FileResult loaded = LoadDefault(*data, parsed.Option("default")); !loaded.ok)
            return Fail(loaded.message);
        dp::PutWindow(*set, data->ParamImage);
        const dp::FileResult saved = dp::SaveParamFileAs(*data, *out);
        if (!saved.ok) return Fail(DescribeFailure(*out, saved));
        RecordWritten(*out);
        if (!JsonMode())
            std::cout << "Saved the set " << which << " record " << id << " as " << *out << '\n';
        return kExitOk;
    }
    if (JsonMode()) return kExitOk;
    const dp::Record& r = *record;
    PrintColumns({{"Record", std::to_string(r.id)},
                  {"Time (UTC)", r.timeUtc},
                  {"Station", r.station},
                  {"Operator", r.operatorName},
                  {"Program", r.programVersion},
                  {"Port", r.port},
                  {"Serial", r.serial.empty() ? "-" : r.serial},
                  {"Command", r.command},
                  {"Outcome", r.outcome},
                  {"Error", r.error.empty() ? "-" : r.error},
                  {"File", r.file.empty() ? "-" : r.file},
                  {"Before", r.beforeSha256.empty() ? "-" : r.beforeSha256},
                  {"After", r.afterSha256.empty() ? "-" : r.afterSha256}});
    if (!r.rows.empty()) {
        std::cout << '\n';
        std::vector<std::vector<std::string>> lines{{"Table", "Band", "Point", "Field", "Target",
                                                     "Old", "New", "Measured", "Readings", "Flag"}};
        for (const dp::ResultRow& row : r.rows) {
            std::string readings;
            for (double reading : row.readings)
                readings += (readings.empty() ? "" : " ") + Number(reading);
            lines.push_back({row.table, row.band, std::to_string(row.point), row.field,
                             OptionalText(row.target), OptionalText(row.oldValue),
                             OptionalText(row.newValue), OptionalText(row.measured),
                             readings.empty() ? "-" : readings, row.flag.empty() ? "-" : row.flag});
        }
        PrintColumns(lines);
    }
    return kExitOk;
}

int Stats(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"table", "band", "since"}, parsed, error))
        return Fail("records stats: " + error);
    if (!parsed.positional.empty())
        return Fail("records stats: unexpected argument " + parsed.positional[0]);
    const std::optional<std::string> name = parsed.Option("table");
    if (!name) return Fail("records stats needs --table NAME (tables: " + TableNames() + ")");
    const std::optional<dp::TableId> table = TableNamed(*name);
    if (!table) return Fail("no table named \"" + *name + "\" (tables: " + TableNames() + ")");
    const std::string band = parsed.Option("band").value_or("");
    if (!band.empty()) {
        bool known = false;
        std::string names;
        for (const dp::Band& b : dp::CalibTable(*table).bands) {
            known = known || band == b.name;
            names += (names.empty() ? "" : ", ") + std::string(b.name);
        }
        if (!known)
            return Fail("no band \"" + band + "\" in " + dp::TableName(*table) +
                        " (bands: " + names + ")");
    }
    std::string since;
    if (auto wrong = CheckSince(parsed, since)) return Fail("records stats: " + *wrong);
    dp::RecordStore* store = OpenStore(error);
    if (!store) return Fail(error);
    std::vector<dp::PointFieldStats> stats;
    try {
        stats = dp::LineStats(*store, *table, band, since);
    } catch (const dp::RecordsError& failure) {
        return Fail(failure.what());
    }
    Result()["table"] = dp::TableName(*table);
    Result()["band"] = band.empty() ? Json(nullptr) : Json(band);
    Json& points = Result()["points"] = Json::array();
    for (const dp::PointFieldStats& s : stats)
        points.push_back({{"band", s.band},
                          {"point", s.point},
                          {"field", s.field},
                          {"count", s.count},
                          {"mean", s.mean},
                          {"stddev", s.deviation},
                          {"min", s.min},
                          {"max", s.max},
                          {"result_rows", s.resultRows},
                          {"flag_rate", OptionalJson(s.flagRate)}});
    if (JsonMode()) return kExitOk;
    std::vector<std::vector<std::string>> lines{
        {"Band", "Point", "Field", "Count", "Mean", "SD", "Min", "Max", "Flagged"}};
    for (const dp::PointFieldStats& s : stats)
        lines.push_back({s.band, std::to_string(s.point), s.field, std::to_string(s.count),
                         Number(s.mean), Number(s.deviation), std::to_string(s.min),
                         std::to_string(s.max),
                         s.flagRate ? Number(*s.flagRate * 100) + " %" : std::string("-")});
    PrintColumns(lines);
    if (stats.empty())
        std::cout << "no finished writes of " << dp::TableName(*table) << " recorded\n";
    return kExitOk;
}

int Sync(const Args& args) {
    if (!args.empty()) return Fail("records sync: unexpected argument " + args[0]);
    std::string error;
    dp::Recorder* recorder = RunRecorder(error);
    if (!recorder) return Fail(error);
    if (recorder->Settings().primary.backend != dp::RecordsBackend::Postgresql)
        return Fail("records sync: no shared server is configured (" +
                    std::string(dp::kRecordsVariable) + "=postgresql://USER@HOST/DB)");
    const dp::SyncOutcome synced = recorder->Sync();
    Result()["sent"] = synced.sent;
    Result()["already_there"] = synced.present;
    Result()["left"] = synced.left;
    WriteLine(JsonMode() ? std::cerr : std::cout,
              "Sent " + std::to_string(synced.sent) + " records to " +
                  recorder->Settings().primary.Shown() + "; " + std::to_string(synced.present) +
                  " were there already; " + std::to_string(synced.left) + " left in the outbox");
    if (!synced.error.empty()) return Fail("records sync: " + synced.error);
    return kExitOk;
}

}  // namespace

int RunRecords(const Args& args) {
    if (!args.empty()) {
        const Args rest(args.begin() + 1, args.end());
        if (args[0] == "show") return ShowRecord(rest);
        if (args[0] == "stats") return Stats(rest);
        if (args[0] == "sync") return Sync(rest);
    }
    return ListRecords(args);
}

}  // namespace dpcli
