// SPDX-License-Identifier: GPL-3.0-or-later
// records [filters] [--csv], records show ID [--before|--after --out FILE.dat], records stats
// --table NAME [--band NAME] [--since DATE], records sync: the records of radio operations
// kept by this station (or the line's shared server), looked up from the command line.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "align/Limits.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/RadioRecord.h"
#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "records/LineCapability.h"
#include "records/LineStats.h"
#include "records/LineYield.h"
#include "records/RecordSets.h"
#include "records/RecordStore.h"
#include "records/Recorder.h"

namespace dpcli {
namespace {

// Looks up the stored records of radio operations and reports them as JSON, CSV or padded text.
// RunRecords picks a handler by the first word and falls back to the plain list. Each handler
// checks its arguments first, then gets the store or the recorder through the run's shared
// RunRecorder, and puts its figures into Result() ahead of the matching text. With JsonMode no
// tables are printed. Bad arguments and a RecordsError from a query both end in Fail. The date
// check here serves the list, the statistics and the run filter alike.
std::optional<std::string> CheckSince(const ParsedArgs& parsed, std::string& since) {
    since = parsed.Option("since").value_or("");
    if (!since.empty() && !dp::IsSinceDate(since))
        return "--since takes a UTC date, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], not \"" + since +
               "\"";
    return std::nullopt;
}

// Holds the record's own fields without its result rows, which ShowRecord adds under "rows". An
// empty hash becomes null, to say that there is none, while the other texts stay as empty strings.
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

// A missing value becomes null instead of being left out, so the readers of the JSON find the same
// keys in each row.
template <typename T>
Json OptionalJson(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The phase, unit, limits and pass mark of a row are given here but have no columns in
// ShowRecord's text table. A new field of ResultRow has to be added in both places if both outputs
// are to show it.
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

// A CSV field, its control characters escaped, quoted when it holds a comma or a quote.
std::string CsvField(const std::string& raw) {
    // Escaping comes first, so a line break inside a field cannot split the CSV row, and the test
    // below sees the text that is really written. A quote is doubled inside the quoted field:
    // a"b,c comes out as "a""b,c".
    const std::string text = TerminalText(raw);
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Three decimals for every printed figure, so 0.98765 shows as 0.988. The JSON output does not
// pass through here and keeps the full value.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

template <typename T>
std::string OptionalText(const std::optional<T>& value) {
    // A dash marks a missing value, which keeps it apart from a real zero. The type then picks the
    // form: a floating 1.5 prints as 1.500, an integer 930 as 930.
    if (!value) return "-";
    if constexpr (std::is_floating_point_v<T>)
        return Number(*value);
    else
        return std::to_string(*value);
}

// Columns padded to their widest cell, two spaces apart.
void PrintColumns(const std::vector<std::vector<std::string>>& lines) {
    // The widths grow as longer lines turn up, so the lines need not have the same number of
    // cells. They are measured on the escaped text because that is what gets printed; with the raw
    // length, the unsigned subtraction below could wrap around.
    std::vector<std::size_t> widths;
    for (const auto& line : lines)
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], TerminalText(line[i]).size());
        }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::string cell = TerminalText(line[i]);
            text += cell;
            // In a column 5 wide, the cell "AB" gets 5 - 2 + 2 = 5 spaces, so the next column
            // starts at offset 7. The last cell of a line gets none, which avoids trailing blanks.
            if (i + 1 < line.size()) text += std::string(widths[i] - cell.size() + 2, ' ');
        }
        std::cout << text << '\n';
    }
}

// The records database, or the failure line.
dp::RecordStore* OpenStore(std::string& error) {
    // There are two ways to fail: unusable settings give no recorder, and a database that cannot
    // be opened throws. Both end as null with the reason in `error`. The store returned on success
    // is borrowed from the recorder, so callers must not delete it.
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
    // RunRecords hands over every first word it does not know, so a mistyped subcommand ends here
    // as an unexpected argument instead of listing all records.
    if (!parsed.positional.empty())
        return Fail("records: unexpected argument " + parsed.positional[0]);
    // An option that was not given leaves its field of the filter empty. The date is checked
    // before the store is opened, so a wrong one costs no database access.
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
    // Tested before --csv, so in JSON mode that flag has no effect.
    if (JsonMode()) return kExitOk;
    if (parsed.Flag("csv")) {
        // The columns here and the fields written in the loop below must keep the same order;
        // nothing else ties a value to its heading.
        std::cout << "id,time_utc,station,operator,program_version,port,serial,command,outcome,"
                     "verdict,error,file,before_sha256,after_sha256\n";
        for (const dp::Record& r : records)
            std::cout << r.id << ',' << r.timeUtc << ',' << CsvField(r.station) << ','
                      << CsvField(r.operatorName) << ',' << CsvField(r.programVersion) << ','
                      << CsvField(r.port) << ',' << CsvField(r.serial) << ',' << CsvField(r.command)
                      << ',' << CsvField(r.outcome) << ',' << CsvField(r.verdict) << ','
                      << CsvField(r.error) << ',' << CsvField(r.file) << ',' << r.beforeSha256
                      << ',' << r.afterSha256 << '\n';
        return kExitOk;
    }
    // The first line is the heading and goes through PrintColumns with the rest, so a long heading
    // widens its column just as a long value does.
    std::vector<std::vector<std::string>> lines{
        {"ID", "Time (UTC)", "Station", "Serial", "Command", "Outcome", "Verdict", "Port", "File"}};
    // The verdict beside the outcome: a station run that failed is not a plain "done".
    for (const dp::Record& r : records)
        lines.push_back({std::to_string(r.id), r.timeUtc, r.station,
                         r.serial.empty() ? "-" : r.serial, r.command, r.outcome,
                         r.verdict.empty() ? "-" : r.verdict, r.port,
                         r.file.empty() ? "-" : r.file});
    PrintColumns(lines);
    std::cout << records.size() << " records\n";
    return kExitOk;
}

// Prints one record with its rows or, with --out, writes the set of bytes kept from before or
// after the operation as a parameter file. All arguments are checked before the store is opened,
// and the record goes into Result() before the two ways part, so JSON output has it in both cases.
int ShowRecord(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"out", "default"}, parsed, error, {"before", "after"}))
        return Fail("records show: " + error);
    if (parsed.positional.size() != 1) return Fail("records show needs one record ID");
    std::int64_t id = 0;
    try {
        // stoll stops at the first character that is no digit, so "12abc" would pass as 12.
        // Comparing the used length, 2, with the size, 5, refuses it. Text without a number and a
        // number too large for the type throw by themselves, and the same handler catches all
        // three.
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
    // Refuses either half alone: a set without a file to put it in, and a file without a choice of
    // set. As both flags together were refused above, `before` alone tells further down which set
    // is meant, and false there means "after".
    if ((before || after) != out.has_value())
        return Fail("records show: --before and --after go with --out FILE.dat");
    // Tried before the database is opened, so that an unusable path is reported without a lookup.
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
        // A reference, so the bytes are not copied; it stays valid because `record` lives to the
        // end of the function.
        const std::optional<dp::WindowBytes>& set = before ? record->before : record->after;
        const char* which = before ? "before" : "after";
        // PutWindow is given a set of exactly the window's length, with kWindowEnd exclusive. A
        // set of any other length is refused with the same message as a missing one.
        if (!set || set->size() != dp::kWindowEnd - dp::kWindowStart)
            return Fail("record " + std::to_string(id) + " has no set " + which + " it");
        // The window over the default set: the rest of a parameter file (its frequency points,
        // the bytes outside the window) is what Read leaves there too.
        auto data = std::make_unique<dp::CalibData>();
        if (const dp::FileResult loaded = LoadDefault(*data, parsed.Option("default")); !loaded.ok)
            return Fail(loaded.message);
        // Has to follow LoadDefault: in the other order the default set would replace the recorded
        // bytes.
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
                  {"Verdict", r.verdict.empty() ? "-" : r.verdict},
                  {"Error", r.error.empty() ? "-" : r.error},
                  {"File", r.file.empty() ? "-" : r.file},
                  {"Before", r.beforeSha256.empty() ? "-" : r.beforeSha256},
                  {"After", r.afterSha256.empty() ? "-" : r.afterSha256}});
    // A record without rows ends after its fields, with no empty table heading below them.
    if (!r.rows.empty()) {
        std::cout << '\n';
        std::vector<std::vector<std::string>> lines{{"Table", "Band", "Point", "Field", "Target",
                                                     "Old", "New", "Measured", "Readings", "Flag"}};
        for (const dp::ResultRow& row : r.rows) {
            // The readings share one cell, separated by single spaces: 1.5 and 2 become "1.500
            // 2.000". An empty list leaves the string empty, which is shown as a dash.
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

std::string Lowered(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127. The change is made byte by byte, so only
    // single-byte letters are folded.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A band of `table` by its name in any case, as the table spells it; the error lists the
// table's own bands.
std::optional<std::string> ChooseBand(dp::TableId table, const std::string& given,
                                      std::string& band) {
    // Collects the bands passed over on the way. When the loop ends without a match, that is every
    // band with points, ready for the error message.
    std::string names;
    const dp::BandTable& bands = dp::CalibTable(table);
    for (std::size_t i = 0; i < bands.bands.size(); ++i) {
        // A band the table keeps no points for is not one of its bands.
        if (i >= bands.counts.size() || bands.counts[i] == 0) continue;
        const dp::Band& b = bands.bands[i];
        // Both sides are lowered for the comparison only. The caller gets the table's own
        // spelling, so what it filters by and reports does not depend on how the user typed the
        // name. On an error `band` is left as it was.
        if (Lowered(b.name) == Lowered(given)) {
            band = b.name;
            return std::nullopt;
        }
        names += (names.empty() ? "" : ", ") + std::string(b.name);
    }
    return "no band \"" + given + "\" in " + dp::TableName(table) + " (bands: " + names + ")";
}

// Reports the spread of the values written to radios, per band, point and field of one table. The
// table is required, and the band is looked up in it, so the name of the table has to be settled
// first.
int Stats(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"table", "band", "since", "station"}, parsed, error))
        return Fail("records stats: " + error);
    if (!parsed.positional.empty())
        return Fail("records stats: unexpected argument " + parsed.positional[0]);
    const std::optional<std::string> name = parsed.Option("table");
    if (!name) return Fail("records stats needs --table NAME (tables: " + TableNames() + ")");
    const std::optional<dp::TableId> table = TableNamed(*name);
    if (!table) return Fail("no table named \"" + *name + "\" (tables: " + TableNames() + ")");
    std::string band;
    // Without --band the string stays empty and is reported as null in the JSON. A given name that
    // the table does not have stops the command here, so it cannot look like a band without data.
    if (const std::optional<std::string> given = parsed.Option("band"))
        if (auto wrong = ChooseBand(*table, *given, band)) return Fail(*wrong);
    const std::string station = parsed.Option("station").value_or("");
    std::string since;
    if (auto wrong = CheckSince(parsed, since)) return Fail("records stats: " + *wrong);
    dp::RecordStore* store = OpenStore(error);
    if (!store) return Fail(error);
    std::vector<dp::PointFieldStats> stats;
    try {
        stats = dp::LineStats(*store, *table, band, since, station);
    } catch (const dp::RecordsError& failure) {
        return Fail(failure.what());
    }
    Result()["table"] = dp::TableName(*table);
    Result()["band"] = band.empty() ? Json(nullptr) : Json(band);
    Result()["station"] = station.empty() ? Json(nullptr) : Json(station);
    Json& points = Result()["points"] = Json::array();
    for (const dp::PointFieldStats& s : stats)
        points.push_back({{"band", s.band},
                          {"point", s.point},
                          {"field", s.field},
                          {"count", s.count},
                          {"radios", s.radios},
                          {"mean", s.mean},
                          {"stddev", s.deviation},
                          {"min", s.min},
                          {"max", s.max},
                          {"result_rows", s.resultRows},
                          {"flag_rate", OptionalJson(s.flagRate)}});
    if (JsonMode()) return kExitOk;
    std::vector<std::vector<std::string>> lines{
        {"Band", "Point", "Field", "Count", "Radios", "Mean", "SD", "Min", "Max", "Flagged"}};
    // The flag rate is a fraction and is turned into a percentage for the text only: 0.05 prints
    // as "5.000 %" while the JSON keeps 0.05. Without a rate the cell is a dash, not 0 %.
    for (const dp::PointFieldStats& s : stats)
        lines.push_back({s.band, std::to_string(s.point), s.field, std::to_string(s.count),
                         std::to_string(s.radios), Number(s.mean), Number(s.deviation),
                         std::to_string(s.min), std::to_string(s.max),
                         s.flagRate ? Number(*s.flagRate * 100) + " %" : std::string("-")});
    PrintColumns(lines);
    // Explains the bare heading that PrintColumns has just printed. JSON mode has returned by now
    // and shows an empty "points" list instead.
    if (stats.empty())
        std::cout << "no writes of " << dp::TableName(*table) << " to a radio recorded\n";
    return kExitOk;
}

// --since, --until and --station of the line's figures.
std::optional<std::string> ChooseRunFilter(const ParsedArgs& parsed, dp::StationRunFilter& filter) {
    // The messages come back without a command name, because both Yield and Capability use this
    // and put their own in front. --until takes the same forms of date as --since.
    if (auto wrong = CheckSince(parsed, filter.since)) return wrong;
    filter.until = parsed.Option("until").value_or("");
    if (!filter.until.empty() && !dp::IsSinceDate(filter.until))
        return "--until takes a UTC date, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], not \"" +
               filter.until + "\"";
    filter.station = parsed.Option("station").value_or("");
    return std::nullopt;
}

// Null when there is nothing to divide by, so that no units is not mistaken for a yield of zero.
// The casts keep the fraction: 3 of 4 gives 0.75, where integer division would give 0.
Json RatioJson(std::int64_t part, std::int64_t whole) {
    return whole > 0 ? Json(static_cast<double>(part) / static_cast<double>(whole)) : Json(nullptr);
}

// The text form of RatioJson, with the same rule for an empty whole: 3 of 4 gives "75.000 %", 0 of
// 0 a dash.
std::string PercentText(std::int64_t part, std::int64_t whole) {
    return whole > 0 ? Number(100.0 * static_cast<double>(part) / static_cast<double>(whole)) + " %"
                     : std::string("-");
}

// Counts units, first passes, final passes and retests of the station runs, for the line as a
// whole or split by day or station. The store only selects the runs; ComputeYield does the
// grouping and counting.
int Yield(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"since", "until", "station", "by"}, parsed, error))
        return Fail("records yield: " + error);
    if (!parsed.positional.empty())
        return Fail("records yield: unexpected argument " + parsed.positional[0]);
    dp::StationRunFilter filter;
    if (auto wrong = ChooseRunFilter(parsed, filter)) return Fail("records yield: " + *wrong);
    const std::string by = parsed.Option("by").value_or("");
    // The whole line is the default, and an empty --by is taken the same way. Any other unknown
    // word is refused instead of falling back to it.
    dp::YieldGrouping grouping = dp::YieldGrouping::Line;
    if (by == "day")
        grouping = dp::YieldGrouping::Day;
    else if (by == "station")
        grouping = dp::YieldGrouping::Station;
    else if (!by.empty())
        return Fail("records yield: --by takes day or station, not \"" + by + "\"");
    dp::RecordStore* store = OpenStore(error);
    if (!store) return Fail(error);
    std::vector<dp::YieldGroup> groups;
    try {
        groups = dp::ComputeYield(store->StationRuns(filter), grouping);
    } catch (const dp::RecordsError& failure) {
        return Fail(failure.what());
    }
    // The line is one group even without a run: its figures are then none.
    if (grouping == dp::YieldGrouping::Line && groups.empty()) groups.push_back({});
    // The group added above has zero counts, so both of its ratios come out as null. Split by day
    // or station, the list may stay empty, as there is no key to name a group by.
    Json& list = Result()["groups"] = Json::array();
    for (const dp::YieldGroup& g : groups)
        list.push_back({{"key", grouping == dp::YieldGrouping::Line ? Json(nullptr) : Json(g.key)},
                        {"units", g.units},
                        {"first_pass", g.firstPass},
                        {"fpy", RatioJson(g.firstPass, g.units)},
                        {"final_pass", g.finalPass},
                        {"final_yield", RatioJson(g.finalPass, g.units)},
                        {"retests", g.retests}});
    if (JsonMode()) return kExitOk;
    const char* keyName = grouping == dp::YieldGrouping::Day       ? "Day"
                          : grouping == dp::YieldGrouping::Station ? "Station"
                                                                   : "Line";
    std::vector<std::vector<std::string>> lines{
        {keyName, "Units", "First pass", "FPY", "Final pass", "Final yield", "Retests"}};
    for (const dp::YieldGroup& g : groups)
        lines.push_back({grouping == dp::YieldGrouping::Line ? std::string("all") : g.key,
                         std::to_string(g.units), std::to_string(g.firstPass),
                         PercentText(g.firstPass, g.units), std::to_string(g.finalPass),
                         PercentText(g.finalPass, g.units), std::to_string(g.retests)});
    PrintColumns(lines);
    return kExitOk;
}

// A count for --last: a whole number above zero.
std::optional<std::size_t> PositiveCount(const std::string& text) {
    // from_chars accepts neither blanks nor a sign and reports overflow as an error. It stops
    // quietly at the first other character, so the end pointer is compared too: "12x" leaves it
    // before the x and is refused. Empty text fails as well.
    std::size_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

// Compares the values measured in station runs with the ranges of a limits file. The options, the
// table and band names and the limits file are all dealt with before the store is opened, so
// mistakes in them show up without a database.
int Capability(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"limits", "table", "band", "since", "until", "station", "last"}, parsed,
                   error))
        return Fail("records capability: " + error);
    if (!parsed.positional.empty())
        return Fail("records capability: unexpected argument " + parsed.positional[0]);
    const std::optional<std::string> limitsFile = parsed.Option("limits");
    if (!limitsFile) return Fail("records capability needs --limits LIMITS.json");
    dp::StationRunFilter filter;
    if (auto wrong = ChooseRunFilter(parsed, filter)) return Fail("records capability: " + *wrong);
    // Without --last the filter keeps its own default for the number of radios.
    if (const std::optional<std::string> last = parsed.Option("last")) {
        const std::optional<std::size_t> count = PositiveCount(*last);
        if (!count)
            return Fail("records capability: --last takes a number of radios above 0, not \"" +
                        *last + "\"");
        filter.lastSerials = *count;
    }
    std::string table, band;
    if (const std::optional<std::string> name = parsed.Option("table")) {
        const std::optional<dp::TableId> id = TableNamed(*name);
        if (!id) return Fail("no table named \"" + *name + "\" (tables: " + TableNames() + ")");
        table = dp::TableName(*id);
        if (const std::optional<std::string> given = parsed.Option("band"))
            if (auto wrong = ChooseBand(*id, *given, band)) return Fail(*wrong);
    } else {
        // With no table there is no list of bands to check against, so the name is passed on
        // exactly as typed, its case included.
        band = parsed.Option("band").value_or("");
    }
    // The variant holds either the limits or the text of what went wrong. `limits` below refers
    // into it, and so does the lookup given to LineCapability, so it has to live until the figures
    // are made.
    const std::variant<dp::Limits, std::string> read = dp::ReadLimitsFile(*limitsFile);
    if (const auto* wrong = std::get_if<std::string>(&read)) return Fail(*wrong);
    const dp::Limits& limits = std::get<dp::Limits>(read);
    dp::RecordStore* store = OpenStore(error);
    if (!store) return Fail(error);
    std::vector<dp::CapabilityFigures> figures;
    try {
        // The lookup goes by table, band and field and takes no point, so all points of a field in
        // one band share a range. Where the file has no range it returns nothing, and the figures
        // that depend on limits are optional for that reason.
        figures = dp::LineCapability(
            *store, filter, table, band,
            [&](const std::string& t, const std::string& b,
                const std::string& f) -> std::optional<dp::CharacteristicLimits> {
                const std::optional<dp::LimitRange> range = limits.For(t, b, f);
                if (!range) return std::nullopt;
                return dp::CharacteristicLimits{range->min, range->max};
            });
    } catch (const dp::RecordsError& failure) {
        return Fail(failure.what());
    }
    // The version and hash of the limits go out with the figures, so that a saved result still
    // tells which limits it was made with.
    Result()["limits_version"] = limits.version;
    Result()["limits_sha256"] = limits.sha256;
    Json& list = Result()["characteristics"] = Json::array();
    for (const dp::CapabilityFigures& c : figures)
        list.push_back({{"table", c.characteristic.table},
                        {"band", c.characteristic.band},
                        {"point", c.characteristic.point},
                        {"field", c.characteristic.field},
                        {"unit", c.unit},
                        {"n", c.count},
                        {"mean", c.mean},
                        {"sd", OptionalJson(c.sd)},
                        {"min", c.min},
                        {"max", c.max},
                        {"lsl", OptionalJson(c.lsl)},
                        {"usl", OptionalJson(c.usl)},
                        {"cp", OptionalJson(c.cp)},
                        {"cpk", OptionalJson(c.cpk)},
                        {"out", c.outside}});
    if (JsonMode()) return kExitOk;
    std::vector<std::vector<std::string>> lines{{"Table", "Band", "Point", "Field", "Unit", "N",
                                                 "Mean", "SD", "Min", "Max", "LSL", "USL", "Cp",
                                                 "Cpk", "Out"}};
    for (const dp::CapabilityFigures& c : figures)
        lines.push_back({c.characteristic.table, c.characteristic.band,
                         std::to_string(c.characteristic.point), c.characteristic.field,
                         c.unit.empty() ? "-" : c.unit, std::to_string(c.count), Number(c.mean),
                         OptionalText(c.sd), Number(c.min), Number(c.max), OptionalText(c.lsl),
                         OptionalText(c.usl), OptionalText(c.cp), OptionalText(c.cpk),
                         std::to_string(c.outside)});
    PrintColumns(lines);
    if (figures.empty()) std::cout << "no verify values of station runs recorded\n";
    return kExitOk;
}

// Sends what waits in the outbox to the shared server, the broker or both. It takes no options, so
// anything after the word "sync" is refused.
int Sync(const Args& args) {
    if (!args.empty()) return Fail("records sync: unexpected argument " + args[0]);
    std::string error;
    dp::Recorder* recorder = RunRecorder(error);
    if (!recorder) return Fail(error);
    const dp::RecordsSettings& settings = recorder->Settings();
    // A primary database that is not PostgreSQL is no shared server here. Without a broker either,
    // there is nowhere to send to, and the command fails instead of reporting zero records sent.
    const bool server = settings.primary.backend == dp::RecordsBackend::Postgresql;
    if (!server && !settings.broker)
        return Fail("records sync: no shared server (" + std::string(dp::kRecordsVariable) +
                    "=postgresql://USER@HOST/DB) and no broker (" + dp::kBrokerVariable +
                    "=mqtt://HOST/PREFIX) is configured");
    const dp::SyncOutcome synced = recorder->Sync();
    // In JSON mode the sentences go to standard error, which keeps them out of the JSON on
    // standard output.
    std::ostream& out = JsonMode() ? std::cerr : std::cout;
    // The keys for the server and those for the broker appear only when that side is configured. A
    // missing key therefore means "not set up", and a zero means that nothing was sent.
    if (server) {
        Result()["sent"] = synced.sent;
        Result()["already_there"] = synced.present;
        Result()["left"] = synced.left;
        WriteLine(out, "Sent " + std::to_string(synced.sent) + " records to " +
                           settings.primary.Shown() + "; " + std::to_string(synced.present) +
                           " were there already; " + std::to_string(synced.left) +
                           " left in the outbox");
    }
    if (settings.broker) {
        Result()["messages_sent"] = synced.messagesSent;
        Result()["messages_left"] = synced.messagesLeft;
        WriteLine(out, "Sent " + std::to_string(synced.messagesSent) +
                           (synced.messagesSent == 1 ? " summary to " : " summaries to ") +
                           settings.broker->Shown() + "; " + std::to_string(synced.messagesLeft) +
                           " left in the outbox");
    }
    // The two sides can fail independently, so their messages are joined with "; ". This comes
    // after the counts, which are thus reported even when only part of the outbox went out.
    std::string failures = synced.error;
    if (!synced.brokerError.empty())
        failures += (failures.empty() ? "" : "; ") + synced.brokerError;
    if (!failures.empty()) return Fail("records sync: " + failures);
    return kExitOk;
}

}  // namespace

int RunRecords(const Args& args) {
    if (!args.empty()) {
        // Drops the subcommand's own word, which is possible only because `args` is not empty
        // here. The list below gets `args` whole, since its first word is an option or an argument
        // of its own.
        const Args rest(args.begin() + 1, args.end());
        if (args[0] == "show") return ShowRecord(rest);
        if (args[0] == "stats") return Stats(rest);
        if (args[0] == "sync") return Sync(rest);
        if (args[0] == "yield") return Yield(rest);
        if (args[0] == "capability") return Capability(rest);
    }
    return ListRecords(args);
}

}  // namespace dpcli
