// SPDX-License-Identifier: GPL-3.0-or-later
// records yield and records capability over a line of station runs: the figures the program
// prints equal those worked out from what `records show --json` shows of every record, and the
// known figures of the line (a radio that failed and passed its retest among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "records/RecordStore.h"
#include "tests/records/StationLine.h"
#include "tests/support/CliRecords.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the built command-line program on a database of station runs and compares its yield and
// capability figures with the same figures recomputed here. The fixture first stores the line,
// then writes a limits file, then reads every record back through the program into `shown`. From
// there two paths meet: the program's JSON summary, and `StationRuns`, from which the yield and
// capability tests derive their own groups and statistics. Comparisons go by position, so both
// sides must list groups and characteristics in the same sorted order. The last two tests check
// how options are refused and how names are matched.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";

// Each test gets its own temporary directory, database and `shown` list, so no test depends on
// what another one left behind.
class CliLineQualityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        {
            // The inner scope destroys the store before the program is started, so the test
            // process no longer holds it when another process opens the same database.
            dp::RecordStore store({dp::RecordsBackend::Sqlite, records.string()});
            dptest::StoreStationLine(store);
        }
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a test passes it to the program. The capability test repeats these limits in its
        // own map; change both together.
        std::ofstream(dir / "limits.json") << R"({ "version": "line-7",
            "power": { "default": { "High": [36.0, 38.5] } },
            "rx_tuning": { "default": { "SINAD": [12, null] } } })";
        shown = dptest::RecordsIn(kCli, records);
        // Every expected figure is derived from `shown`, so a short list has to stop the test here
        // rather than yield matching figures from too few records.
        ASSERT_EQ(shown.size(), 8u);
    }

    json Cli(const std::vector<std::string>& args) {
        const dptest::ProcessResult result =
            dptest::RunWithRecords(kCli, records, args, std::chrono::milliseconds(60000));
        // A failed run is reported without ending the test. Output that is not JSON becomes a
        // discarded value instead of a parse exception, because the last argument turns exceptions
        // off.
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        return json::parse(result.out, nullptr, false);
    }

    // The finished station runs of radios with a serial, oldest first, as `records show` has them.
    std::vector<json> StationRuns() const {
        std::vector<json> runs;
        for (const json& record : shown)
            if (record["command"] == "station" && record["outcome"] != "started" &&
                record["serial"] != "")
                runs.push_back(record);
        // Comparing the times as text gives time order only while they share one fixed-width
        // format with the year first. The sort is not stable, so two runs of one radio need
        // different times for first and last to be well defined.
        std::sort(runs.begin(), runs.end(), [](const json& a, const json& b) {
            return a["time_utc"].get<std::string>() < b["time_utc"].get<std::string>();
        });
        return runs;
    }

    // The yield worked out from the shown records: each radio in the group of its first run.
    json YieldByHand(const std::function<std::string(const json& first)>& keyOf) const {
        std::map<std::string, std::vector<json>> bySerial;
        // Appending in time order keeps each radio's list oldest first, which is what makes
        // `front` the first run and `back` the final one below.
        for (const json& run : StationRuns()) bySerial[run["serial"]].push_back(run);
        std::map<std::string, std::array<int, 4>> groups;  // units, first, final, retests
        for (const auto& [serial, runs] : bySerial) {
            // A new group starts with four zeros. A radio counts once, even if its retest fell on
            // another day or station. One that failed and then passed adds 1 unit, 0 first passes,
            // 1 final pass and 1 retest.
            auto& g = groups[keyOf(runs.front())];
            g[0] += 1;
            g[1] += runs.front()["verdict"] == "PASS";
            g[2] += runs.back()["verdict"] == "PASS";
            g[3] += static_cast<int>(runs.size()) - 1;
        }
        // A group exists only once a radio was added to it, so the divisions below never meet zero
        // units. The map hands the groups out sorted by key.
        json list = json::array();
        for (const auto& [key, g] : groups)
            list.push_back({{"key", key},
                            {"units", g[0]},
                            {"first_pass", g[1]},
                            {"fpy", static_cast<double>(g[1]) / g[0]},
                            {"final_pass", g[2]},
                            {"final_yield", static_cast<double>(g[2]) / g[0]},
                            {"retests", g[3]}});
        return list;
    }

    dptest::TempDir dir{"dp-line-quality"};
    fs::path records = dir / "records.sqlite";
    std::vector<json> shown;
};

// Leaves `key` out of the comparison: for the undivided line the program gives null where the
// figures by hand have an empty string. The yield test looks at keys itself.
void ExpectSameGroups(const json& program, const json& byHand) {
    ASSERT_EQ(program.size(), byHand.size()) << program.dump();
    for (std::size_t i = 0; i < byHand.size(); ++i) {
        SCOPED_TRACE(byHand[i].dump());
        for (const char* count : {"units", "first_pass", "final_pass", "retests"})
            EXPECT_EQ(program[i][count], byHand[i][count]) << count;
        EXPECT_DOUBLE_EQ(program[i]["fpy"].get<double>(), byHand[i]["fpy"].get<double>());
        EXPECT_DOUBLE_EQ(program[i]["final_yield"].get<double>(),
                         byHand[i]["final_yield"].get<double>());
    }
}

TEST_F(CliLineQualityTest, YieldEqualsTheYieldWorkedOutFromTheShownRecords) {
    const json line = Cli({"records", "yield", "--json"})["groups"];
    ExpectSameGroups(line, YieldByHand([](const json&) { return std::string(); }));
    // The size is asserted before `line[0]` is read; a fatal failure inside `ExpectSameGroups`
    // returns only from that helper and not from the test.
    ASSERT_EQ(line.size(), 1u);
    EXPECT_TRUE(line[0]["key"].is_null());
    // SN-1 and SN-3 passed at once, SN-2 on its retest, SN-4 not at all.
    EXPECT_EQ(line[0]["units"], 4);
    EXPECT_EQ(line[0]["first_pass"], 2);
    EXPECT_EQ(line[0]["final_pass"], 3);
    EXPECT_EQ(line[0]["retests"], 1);

    const json byDay = Cli({"records", "yield", "--by", "day", "--json"})["groups"];
    ExpectSameGroups(byDay, YieldByHand([](const json& first) {
                         // The first ten characters of the time are its date, as in 2024-01-31, so
                         // this groups radios by the day of their first run.
                         return first["time_utc"].get<std::string>().substr(0, 10);
                     }));
    EXPECT_EQ(byDay[0]["key"], dptest::kDay1);

    const json byStation = Cli({"records", "yield", "--by", "station", "--json"})["groups"];
    ExpectSameGroups(byStation, YieldByHand([](const json& first) { return first["station"]; }));
    EXPECT_EQ(byStation[1]["key"], "B");
}

TEST_F(CliLineQualityTest, CapabilityEqualsTheFiguresWorkedOutFromEachRadiosLastRun) {
    // Each radio's last station run, and its verify values per characteristic.
    std::map<std::string, json> last;
    // Runs come oldest first and each assignment replaces the one before, so a retested radio is
    // left with its retest only.
    for (const json& run : StationRuns()) last[run["serial"]] = run;
    using Key = std::tuple<std::string, std::string, int, std::string>;
    // The tuple's order, table, band, point, then field, is also the order expected of the
    // program's list. The point is a number, so point 10 sorts after point 2.
    std::map<Key, std::vector<double>> values;
    for (const auto& [serial, run] : last)
        for (const json& row : run["rows"])
            if (row["phase"] == "verify" && !row["measured"].is_null())
                values[{row["table"], row["band"], row["point"], row["field"]}].push_back(
                    row["measured"]);
    const std::map<std::string, std::pair<std::optional<double>, std::optional<double>>> limits{
        {"High", {36.0, 38.5}}, {"SINAD", {12.0, std::nullopt}}};

    const json program =
        Cli({"records", "capability", "--limits", (dir / "limits.json").string(), "--json"});
    EXPECT_EQ(program["limits_version"], "line-7");
    const json& figures = program["characteristics"];
    ASSERT_EQ(figures.size(), values.size()) << program.dump();
    std::size_t i = 0;
    for (const auto& [key, v] : values) {
        const json& c = figures[i++];
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(c["table"], std::get<0>(key));
        EXPECT_EQ(c["band"], std::get<1>(key));
        EXPECT_EQ(c["point"], std::get<2>(key));
        EXPECT_EQ(c["field"], std::get<3>(key));
        double mean = 0;
        for (double x : v) mean += x / static_cast<double>(v.size());
        double squares = 0;
        for (double x : v) squares += (x - mean) * (x - mean);
        // This is the sample deviation, divided by n - 1, so each characteristic needs values from
        // at least two radios; a single one would give 0/0.
        const double sd = std::sqrt(squares / static_cast<double>(v.size() - 1));
        const auto [lsl, usl] = limits.at(std::get<3>(key));
        int out = 0;
        // A value exactly on a limit counts as inside, and a missing limit never puts a value out.
        for (double x : v) out += (lsl && x < *lsl) || (usl && x > *usl);
        EXPECT_EQ(c["n"], v.size());
        EXPECT_NEAR(c["mean"].get<double>(), mean, 1e-9);
        EXPECT_NEAR(c["sd"].get<double>(), sd, 1e-9);
        EXPECT_DOUBLE_EQ(c["min"].get<double>(), *std::min_element(v.begin(), v.end()));
        EXPECT_DOUBLE_EQ(c["max"].get<double>(), *std::max_element(v.begin(), v.end()));
        EXPECT_EQ(c["out"], out);
        if (lsl && usl) {
            EXPECT_NEAR(c["cp"].get<double>(), (*usl - *lsl) / (6 * sd), 1e-9);
            // The nearer limit decides. For High with mean 37.55 the distances are 38.5 - 37.55 =
            // 0.95 and 37.55 - 36 = 1.55, so 0.95 is divided by three deviations.
            EXPECT_NEAR(c["cpk"].get<double>(), std::min(*usl - mean, mean - *lsl) / (3 * sd),
                        1e-9);
        } else {
            // SINAD has a lower limit alone: no width to give `cp`, and `cpk` from the one side.
            // This branch reads `lsl` unconditionally, so it fits only fields that have one.
            EXPECT_TRUE(c["cp"].is_null());
            EXPECT_TRUE(c["usl"].is_null());
            EXPECT_NEAR(c["cpk"].get<double>(), (mean - *lsl) / (3 * sd), 1e-9);
        }
    }
    // The line's known figures: four radios, SN-2 by its retest's 37.4, SN-4 above the limit.
    EXPECT_EQ(figures[0]["n"], 4);
    // Four radios with a mean of 37.55 sum to 150.2; taking SN-2's first run instead of its retest
    // would move this figure.
    EXPECT_NEAR(figures[0]["mean"].get<double>(), 37.55, 1e-9);
    EXPECT_EQ(figures[0]["out"], 1);
}

TEST_F(CliLineQualityTest, WrongOptionsAreOneLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // A valid limits file, so cases that pass it are refused for their other option and not for
    // the file.
    const std::string file = (dir / "limits.json").string();
    const std::vector<Case> cases{
        {{"yield", "--by", "week"}, "--by takes day or station"},
        {{"yield", "--until", "yesterday"}, "--until takes a UTC date"},
        {{"capability"}, "needs --limits"},
        {{"capability", "--limits", file, "--last", "0"}, "--last takes a number"},
        {{"capability", "--limits", file, "--table", "Power", "--band", "9G"},
         "no band \"9G\" in Power (bands:"},
        {{"capability", "--limits", (dir / "none.json").string()}, "none.json"},
        // Power's own bands only: AM is another table's.
        {{"stats", "--table", "Power", "--band", "AM"},
         "(bands: 30M, 50M, 66M, 150M, 250M, 350M, 450M)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"records"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const dptest::ProcessResult result =
            dptest::RunWithRecords(kCli, records, args, std::chrono::milliseconds(60000));
        EXPECT_NE(result.exitCode, 0) << c.error;
        // The expected text is a fragment looked for anywhere in standard error, so wording around
        // it may change without breaking the case.
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
}

TEST_F(CliLineQualityTest, StatsTakeABandInAnyCaseAndAStation) {
    // Table and band are typed in lower case on purpose; the answer must carry the names as the
    // tables spell them.
    const json stats = Cli({"records", "stats", "--table", "rx tuning", "--band", "450m l",
                            "--station", "A", "--json"});
    EXPECT_EQ(stats["table"], "Rx Tuning");
    EXPECT_EQ(stats["band"], "450M L");
    EXPECT_EQ(stats["station"], "A");
    // The line's station runs aligned nothing of Rx Tuning: nothing was written there.
    EXPECT_TRUE(stats["points"].empty()) << stats.dump();
}

}  // namespace
