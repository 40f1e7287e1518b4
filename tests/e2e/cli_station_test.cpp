// SPDX-License-Identifier: GPL-3.0-or-later
// station, the real programs against radiosim's simulated test set: a good unit aligned,
// written, verified and reported PASS; a unit that cannot reach a target reported FAIL with the
// rows that fail it, its flagged values left as the radio held them; every wrong limits file,
// step or band refused before a frame goes to the radio. The report's PDF is read back as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "tests/support/CaseName.h"
#include "tests/support/CliRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Runs the built debugparam-cli as a child process against a radiosim process and judges the run
// from outside: exit code, JSON on stdout, text on stderr, the PDF, the stored records, and the
// memory image and frame trace that radiosim leaves. A test builds a Station, checks that the
// simulator started, puts the plan and limits into the station's directory, then calls Run. The
// simulator plays both the radio and the instruments, so one address serves them all. It is
// stopped before its trace or saved image is read. The helpers after Station turn reports and
// images into values to compare.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
// The simulator starts from this image, and the test of the failing unit reads the same file as
// the state before the run.
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";

// Low's bytes step too coarsely for a 0.2 dB tolerance on some units: it is left out, so that a
// good unit has nothing flagged.
const char* const kGoodTargets = R"({"default": {"Mid 2": 5.0, "Mid 1": 10.0, "High": 25.0}})";
// No unit reaches 200 W.
const char* const kOutOfReach = R"({"default": {"High": 200}})";

const char* const kLimits = R"({ "version": "line 1, rev C",
  // what a good radio measures
  "power":     { "default": { "Mid 2": [4.6, 5.4], "Mid 1": [9.3, 10.7], "High": [23.3, 26.8] } },
  "rx_tuning": { "default": { "SINAD": [12, null] } },
  "sql":       { "default": { "W SQL1": [-48, 48], "W SQL9": [-48, 48],
                              "N SQL1": [-48, 48], "N SQL9": [-48, 48] } },
  "rssi":      { "default": { "RSSI1": [-48, 48], "RSSI9": [-48, 48] } } })";

// radiosim with its test set, Default.dat's memory, its frames traced and its memory saved.
struct Station {
    // The paths all lie in the station's own directory, so stations do not share a link, trace or
    // image. A failed start is not reported here: each test asserts radio->Started() itself before
    // it goes on.
    explicit Station(int seed) {
        radio = std::make_unique<dptest::RadiosimProcess>(
            kRadiosim,
            std::vector<std::string>{"--link", (dir / "radio").string(), "--image",
                                     kDefaultDat.string(), "--trace", (dir / "sim.trace").string(),
                                     "--save", (dir / "saved.dat").string(), "--seed",
                                     std::to_string(seed), "--test-set", "0"});
        // The test set's address is read from the simulator's output, not fixed here; the plan
        // then names it for each instrument.
        url = radio->OutputLine(1);
    }

    // The targets are spliced into the plan as raw JSON, so they must be a complete object. The
    // plan has sections for power, sql, rssi and rx_tuning only: the first test's list of default
    // steps and the refusal of "tx-mod" both depend on that. Each ofstream is a temporary that
    // closes at the end of its statement, so both files are complete on disk before Run starts the
    // program.
    void WriteFiles(const std::string& targets, const std::string& limits = kLimits) const {
        std::ofstream(dir / "plan.json") << R"({ "instruments": {
            "meter": { "url": ")" << url << R"(", "settle_ms": 170 },
            "generator": { "url": ")" << url
                                         << R"(", "max_dbm": -20,
                           "setup": ["FM:DEV 3KHZ", "FM:INT:FREQ 1KHZ", "FM:STAT ON"] },
            "audio": { "url": ")" << url << R"(" } },
          "power": { "targets_w": )" << targets
                                         << R"(, "tolerance_db": 0.2 },
          "sql": { "levels_dbm": { "default": { "W SQL1": -122, "W SQL9": -110,
                                                "N SQL1": -121, "N SQL9": -109 } },
                   "settle_ms": 20, "readings": 3, "interval_ms": 5 },
          "rssi": { "levels_dbm": { "default": { "RSSI1": -120, "RSSI9": -80 } },
                    "settle_ms": 20, "readings": 3, "interval_ms": 5 },
          "rx_tuning": { "level_dbm": -110, "window": 200, "max_readings": 16, "settle_ms": 2 } })";
        // Written as given, without a check, because some refusal cases need a limits file that is
        // wrong or not even JSON.
        std::ofstream(dir / "limits.json") << limits;
    }

    // The caller's options go after the fixed ones. Reports, backups and records are all directed
    // into the station's directory, and --json gives the object on stdout that ParseResult reads.
    dptest::ProcessResult Run(std::vector<std::string> more) const {
        std::vector<std::string> args{"station",
                                      "--port",
                                      radio->DevicePath(),
                                      "--plan",
                                      (dir / "plan.json").string(),
                                      "--limits",
                                      (dir / "limits.json").string(),
                                      "--report-dir",
                                      (dir / "reports").string(),
                                      "--backup-dir",
                                      (dir / "backups").string(),
                                      "--json"};
        args.insert(args.end(), more.begin(), more.end());
        return dptest::RunWithRecords(kCli, Records(), args, 300s);
    }
    // Run, RecordsIn and the "records" listings all use this one path, so the tests read back what
    // the station run itself stored.
    fs::path Records() const { return dir / "records.sqlite"; }

    // Stops the process first and reads the trace after, so the trace is no longer growing when it
    // is parsed. Tests that look at Saved() call this before it.
    std::vector<std::string> StopRadio() {
        radio->Stop();
        return dptest::TracedFrames((dir / "sim.trace").string());
    }
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one. A failed read therefore marks the test failed, but the
    // caller still gets the contents object.
    dp::ParamFileContents Saved() const {
        dp::ParamFileContents contents;
        EXPECT_TRUE(dp::ReadParamFile(dir / "saved.dat", contents).ok);
        return contents;
    }

    // Members are destroyed in reverse order, so the simulator's object goes before the directory
    // its process writes to. Keep dir declared first: the constructor also builds the simulator's
    // arguments from it.
    dptest::TempDir dir{"dp-station"};
    std::unique_ptr<dptest::RadiosimProcess> radio;
    std::string url;
};

Json ParseResult(const dptest::ProcessResult& run) {
    // The false turns parse exceptions off. Output that is not JSON gives a discarded value, which
    // is not an object, so the next line fails with both output streams shown instead of an
    // exception without them.
    Json result = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(result.is_object()) << run.out << run.err;
    return result;
}

// The PDF's text, one string per page.
std::vector<std::string> PdfPages(const std::string& pdf) {
    // The "-" sends the text to stdout, where pdftotext ends each page with a form feed.
    const dptest::ProcessResult text = dptest::RunProcess("/usr/bin/pdftotext", {pdf, "-"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    std::vector<std::string> pages;
    std::stringstream all(text.out);
    // An empty piece is dropped, so the number of strings is the number of pages that hold text.
    // The first test compares that number with the "Page 1 of N" lines.
    for (std::string page; std::getline(all, page, '\f');)
        if (!page.empty()) pages.push_back(page);
    return pages;
}

// Finds the band's index by name; bands and counts run in parallel. An unknown name gives 0, which
// fails the comparisons of count maps below: a table found in the results has a count of at least
// 1, and a table not found has no entry at all.
int PointsIn(dp::TableId id, const std::string& band) {
    const dp::BandTable& table = dp::CalibTable(id);
    for (std::size_t i = 0; i < table.bands.size(); ++i)
        if (band == table.bands[i].name) return table.counts[i];
    return 0;
}

// The byte the radio holds for `level` (0..3) at `point` (from 1) of a Power band.
std::uint8_t PowerByte(const dp::ImageBuffer& image, const std::string& band, int point,
                       int level) {
    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    // A band's bytes start at its image base, with one entry of entrySize bytes per point and the
    // levels side by side at its start. Point 1, level 3 is base + 3; point 2, level 0 is base +
    // entrySize.
    for (std::size_t i = 0; i < table.bands.size(); ++i)
        if (band == table.bands[i].name)
            return image[static_cast<std::uint16_t>(table.imageBases[i] +
                                                    table.entrySize * (point - 1) + level)];
    // The failure has to be recorded here: a caller that compares two images would get 0 from both
    // for a misspelt band and see them as equal.
    ADD_FAILURE() << "no band " << band;
    return 0;
}

// Follows one good unit through every output. Two bands are given because the Power table knows
// "150M" while Rx Tuning, SQL and RSSI know "150M L", and a step with none of the given bands is
// refused.
TEST(Station, GoodUnitPassesAndItsReportAndRecordSayWhatWasDone) {
    Station station(3);
    ASSERT_TRUE(station.radio->Started());
    station.WriteFiles(kGoodTargets);
    const dptest::ProcessResult run = station.Run(
        {"--serial", "SN-4711", "--operator", "Ann", "--band", "150M", "--band", "150M L"});
    const Json result = ParseResult(run);
    // ASSERT, because the checks below read fields that a refused run would not have.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(result["verdict"], "PASS");
    // With no --steps, the steps follow from the plan's sections, but not in the order the file
    // has them, which is power, sql, rssi, rx_tuning.
    EXPECT_EQ(result["steps"], Json::parse(R"(["power", "rx-tuning", "sql", "rssi"])"));
    EXPECT_EQ(result["written_to_radio"], true);

    // Every value of the bands verified: Power's 4 levels, SQL's 4 fields and RSSI's 2 at each
    // point, Rx Tuning's one.
    std::map<std::string, int> counts;
    for (const Json& row : result["verify"]) {
        ++counts[row["table"].get<std::string>()];
        if (row["field"] == "Low") {
            // No limit: measured and reported, no verdict of its own.
            EXPECT_TRUE(row["pass"].is_null()) << row.dump();
            EXPECT_TRUE(row["value"].is_number()) << row.dump();
        } else {
            EXPECT_EQ(row["pass"], true) << row.dump();
            // Only the lower end is compared here, since the SINAD limit is [12, null] and has no
            // upper number to read.
            EXPECT_GE(row["value"].get<double>(), row["min"].get<double>()) << row.dump();
        }
        EXPECT_GE(row["point"].get<int>(), 1);
    }
    // Comparing the whole map also catches a table that should not be there, not just a wrong
    // count.
    EXPECT_EQ(counts,
              (std::map<std::string, int>{{"Power", 4 * PointsIn(dp::TableId::Power, "150M")},
                                          {"Rx Tuning", PointsIn(dp::TableId::RxTuning, "150M L")},
                                          {"SQL", 4 * PointsIn(dp::TableId::Sql, "150M L")},
                                          {"RSSI", 2 * PointsIn(dp::TableId::Rssi, "150M L")}}));

    // The radio holds what was aligned.
    const std::vector<std::string> frames = station.StopRadio();
    // Read after StopRadio above, so the image is the one left at the end of the run.
    const dp::ParamFileContents saved = station.Saved();
    for (const Json& row : result["align"]) {
        if (row["table"] != "Power") continue;
        // Level numbers follow the order of the bytes in an entry: Low 0, Mid 2 1, Mid 1 2, High
        // 3. Any other field falls through to 3, which holds as long as kGoodTargets sets no Low.
        const int level = row["field"] == "Mid 2" ? 1 : row["field"] == "Mid 1" ? 2 : 3;
        // "new" is hexadecimal text, hence base 16: "1F" is compared as 31.
        EXPECT_EQ(PowerByte(saved.image, row["band"], row["point"], level),
                  std::stoi(row["new"].get<std::string>(), nullptr, 16))
            << row.dump();
    }

    // The report: the verdict at the top, the identities, the files and instruments, the rows,
    // the times; the serial and the page number on every page of an A4 PDF.
    ASSERT_TRUE(result["report_pdf"].is_string()) << run.err;
    EXPECT_TRUE(fs::path(result["report_html"].get<std::string>())
                    .filename()
                    .string()
                    .starts_with("SN-4711-"));
    const std::vector<std::string> pages = PdfPages(result["report_pdf"]);
    ASSERT_GE(pages.size(), 2u);
    // Every page is checked, and the total must be the same on each: with two pages, "Page 1 of 2"
    // and then "Page 2 of 2".
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].find("serial SN-4711"), std::string::npos) << i;
        EXPECT_NE(
            pages[i].find("Page " + std::to_string(i + 1) + " of " + std::to_string(pages.size())),
            std::string::npos)
            << i;
    }
    const std::string& first = pages.front();
    // find gives npos, the largest value, for text that is absent, so a page without PASS fails
    // here. The search minds case: the "serial SN-4711" that each page carries is not taken for
    // "Serial".
    EXPECT_LT(first.find("PASS"), first.find("Serial")) << first;
    std::ifstream plan(station.dir / "plan.json");
    // Each text must stand unbroken on the first page, as a line break inside the long path or the
    // hash would make find miss it. The hash comes from the JSON result, so report and result must
    // agree on the limits file used.
    for (const std::string& text :
         {std::string("Station"), std::string("Operator"), std::string("Ann"),
          std::string("Date (UTC)"), std::string("Program version"),
          (station.dir / "plan.json").string(), result["limits_sha256"].get<std::string>(),
          std::string("line 1, rev C"), station.url, std::string("radiosim test set"),
          std::string("Power 150M")})
        EXPECT_NE(first.find(text), std::string::npos) << text;
    std::string all;
    // The pages are joined because the tables may end on any page, depending on the number of
    // rows.
    for (const std::string& page : pages) all += page;
    for (const char* text : {"Rx Tuning 150M L", "SQL 150M L", "RSSI 150M L", "Times", "verify",
                             "Measured", "Min", "Max", "Pass"})
        EXPECT_NE(all.find(text), std::string::npos) << text;
    const dptest::ProcessResult info =
        dptest::RunProcess("/usr/bin/pdfinfo", {result["report_pdf"].get<std::string>()});
    EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;

    // One record with every row, aligned and verified.
    const std::vector<Json> records = dptest::RecordsIn(kCli, station.Records());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["command"], "station");
    EXPECT_EQ(records[0]["serial"], "SN-4711");
    EXPECT_EQ(records[0]["outcome"], "done");
    EXPECT_EQ(records[0]["verdict"], "PASS");
    EXPECT_EQ(records[0]["limits_version"], "line 1, rev C");
    EXPECT_EQ(records[0]["limits_sha256"], result["limits_sha256"]);
    std::size_t aligned = 0;
    std::vector<Json> verified;
    // A record keeps the rows of both phases in one array, told apart by "phase". The verified
    // ones are collected in stored order, to be matched by position with the JSON result.
    for (const Json& row : records[0]["rows"]) {
        if (row["phase"] == "align") ++aligned;
        if (row["phase"] == "verify") verified.push_back(row);
    }
    EXPECT_EQ(aligned, result["align"].size());
    // ASSERT, since the loop below uses the same index in both lists.
    ASSERT_EQ(verified.size(), result["verify"].size());
    for (std::size_t i = 0; i < verified.size(); ++i) {
        const Json& shown = result["verify"][i];
        // Values are compared as JSON, so the null verdict of a Low row must be null in the record
        // as well. The reading is compared apart, because the record calls it "measured" and the
        // result "value".
        for (const char* key : {"table", "band", "point", "field", "unit", "min", "max", "pass"})
            EXPECT_EQ(verified[i][key], shown[key]) << key << " " << verified[i].dump();
        EXPECT_DOUBLE_EQ(verified[i]["measured"].get<double>(), shown["value"].get<double>());
    }
    // A run that does talk to the radio leaves frames in the trace. This is what gives the empty
    // trace in the refusal tests its meaning.
    ASSERT_FALSE(frames.empty());
}

// Only High has a target, and it is out of reach, so every point of the band ends flagged. The
// test then looks for that in the messages, the radio's memory, the record, both listings and the
// report.
TEST(Station, UnitThatCannotReachATargetFailsNamingTheRowsAndKeepsTheirValues) {
    Station station(5);
    ASSERT_TRUE(station.radio->Started());
    station.WriteFiles(kOutOfReach);
    const dptest::ProcessResult run =
        station.Run({"--serial", "SN-9", "--steps", "power", "--band", "150M"});
    const Json result = ParseResult(run);
    // Exit code 1 is a unit that was tested and failed; 0 is a pass, and 2 a run refused before it
    // began.
    ASSERT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(result["verdict"], "FAIL");
    EXPECT_NE(run.err.find("Flagged: Power 150M point 1 High (unreachable)"), std::string::npos)
        << run.err;
    // Points 1 and 21 are the first and last of the band, so flagging did not stop at the first
    // bad row.
    EXPECT_NE(run.err.find("Flagged: Power 150M point 21 High (unreachable)"), std::string::npos);

    // A flagged value is not written: the radio keeps its own High bytes.
    station.StopRadio();
    dp::ParamFileContents before;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    const dp::ParamFileContents saved = station.Saved();
    // Level 3 is High. The simulator was started from Default.dat, so an unchanged byte equals the
    // one in that file.
    for (int point = 1; point <= 21; ++point)
        EXPECT_EQ(PowerByte(saved.image, "150M", point, 3),
                  PowerByte(before.image, "150M", point, 3))
            << point;

    const std::vector<Json> records = dptest::RecordsIn(kCli, station.Records());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["verdict"], "FAIL");
    EXPECT_EQ(records[0]["outcome"], "flagged");
    // The list shows the verdict beside the outcome, as a table and as CSV.
    const dptest::ProcessResult listed =
        dptest::RunWithRecords(kCli, station.Records(), {"records"}, 60s);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The table pads its columns, so the patterns allow any number of spaces; the CSV below can be
    // matched exactly.
    EXPECT_TRUE(std::regex_search(listed.out, std::regex(R"(Outcome +Verdict)"))) << listed.out;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex(R"( station +flagged +FAIL )")))
        << listed.out;
    const dptest::ProcessResult csv =
        dptest::RunWithRecords(kCli, station.Records(), {"records", "--csv"}, 60s);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // The commas at both ends pin whole column names, and the row below must hold its values in
    // the same order.
    EXPECT_NE(csv.out.find(",command,outcome,verdict,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",station,flagged,FAIL,"), std::string::npos) << csv.out;

    const std::vector<std::string> pages = PdfPages(result["report_pdf"]);
    ASSERT_FALSE(pages.empty());
    EXPECT_LT(pages[0].find("FAIL"), pages[0].find("Serial"));
    EXPECT_NE(pages[0].find("Failing and flagged values"), std::string::npos);
    EXPECT_NE(pages[0].find("Power 150M point 1 High: flagged (unreachable)"), std::string::npos)
        << pages[0];
}

// The steps are given as rssi, sql, the reverse of their default order, and the result must keep
// the order given. Verification still yields every row, although nothing was written.
TEST(Station, NoWriteVerifiesTheAlignedBuffersAndLeavesTheRadiosMemory) {
    Station station(2);
    ASSERT_TRUE(station.radio->Started());
    station.WriteFiles(kGoodTargets);
    const dptest::ProcessResult run =
        station.Run({"--serial", "SN-1", "--steps", "rssi,sql", "--band", "450M R", "--no-write"});
    const Json result = ParseResult(run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(result["written_to_radio"], false);
    EXPECT_EQ(result["steps"], Json::parse(R"(["rssi", "sql"])"));
    // RSSI has 2 values at each point and SQL has 4. The unsigned factors match the type of
    // size().
    EXPECT_EQ(result["verify"].size(), 2u * PointsIn(dp::TableId::Rssi, "450M R") +
                                           4u * PointsIn(dp::TableId::Sql, "450M R"));
    // rfind with position 0 can match only at the start, so this tests the prefix without
    // searching the whole frame. Other frames are expected, as the run does talk to the radio.
    for (const std::string& frame : station.StopRadio())
        EXPECT_NE(frame.rfind("57 FF 00", 0), 0u) << "a memory write: " << frame;
}

// The modulation tables: the deviation and AF level meters of the test set's audio section.
TEST(Station, ModulationStepsAlignAndVerifyInTheirUnits) {
    // Writes its own plan and limits in place of WriteFiles. There is no meter, as neither step
    // measures power, and only the two modulation sections are present, so the default steps
    // become tx-mod and rx-test.
    Station station(4);
    ASSERT_TRUE(station.radio->Started());
    std::ofstream(station.dir / "plan.json") << R"({ "instruments": {
        "generator": { "url": ")" << station.url
                                             << R"(", "max_dbm": -20 },
        "audio": { "url": ")" << station.url << R"(" } },
      "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0, "MIC": 3.0, "Limit": 4.6 } },
                  "mod_input": { "hz": 1000, "mv": 100 }, "mic_input": { "hz": 1000, "mv": 10 },
                  "limit_input": { "hz": 1000, "mv": 100 },
                  "tolerance_pct": 2.0, "max_readings": 10, "settle_ms": 110 },
      "rx_test": { "level_dbm": -47, "deviation_khz": 3.0, "tone_hz": 1000,
                   "af_mv": { "default": { "DISC": 300, "AUDIO": 1000 } },
                   "tolerance_pct": 3.0, "max_readings": 10, "settle_ms": 110 } })";
    // The ranges again leave room around the alignment tolerance: 3.0 kHz within 2 % is 2.94 to
    // 3.06, inside 2.85 to 3.15, and 300 mV within 3 % is 291 to 309, inside 285 to 315.
    std::ofstream(station.dir / "limits.json") << R"({ "version": "mod 1",
      "tx_mod":  { "default": { "MOD": [2.85, 3.15], "MIC": [2.85, 3.15], "Limit": [4.4, 4.8] } },
      "rx_test": { "default": { "DISC": [285, 315], "AUDIO": [950, 1050] } } })";
    const dptest::ProcessResult run = station.Run({"--serial", "SN-M", "--band", "50M"});
    const Json result = ParseResult(run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(result["steps"], Json::parse(R"(["tx-mod", "rx-test"])"));
    std::map<std::string, int> counts;
    for (const Json& row : result["verify"]) {
        // The unit is part of the key, so a row in the wrong unit makes a key of its own and fails
        // the comparison below.
        ++counts[row["table"].get<std::string>() + " " + row["unit"].get<std::string>()];
        EXPECT_EQ(row["pass"], true) << row.dump();
    }
    EXPECT_EQ(counts, (std::map<std::string, int>{
                          {"Tx Mod kHz", 3 * PointsIn(dp::TableId::TxMod, "50M")},
                          {"Rx Test mV", 2 * PointsIn(dp::TableId::RxTest, "50M")}}));
}

// One wrong command line or limits file. args are added to the options Run gives every time, and
// limits is the full text of the limits file.
struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* limits;
    const char* error;  // the message holds this
};

class StationRefusals : public testing::TestWithParam<Refusal> {};

// The plan is the good one in every case, so the refusal comes from the case's own arguments or
// limits.
TEST_P(StationRefusals, BeforeAnyFrameIsSent) {
    Station station(1);
    ASSERT_TRUE(station.radio->Started());
    station.WriteFiles(kGoodTargets, GetParam().limits);
    std::vector<std::string> args = GetParam().args;
    const dptest::ProcessResult run = station.Run(args);
    const Json result = ParseResult(run);
    EXPECT_EQ(run.exitCode, 2);
    // Only a part of the message is asked for, which leaves room for text around it, such as the
    // directory before limits.json.
    EXPECT_NE(result["error"].get<std::string>().find(GetParam().error), std::string::npos)
        << result["error"];
    EXPECT_TRUE(station.StopRadio().empty()) << "the radio was touched";
    // The station's directory is its own, so a reports folder in it could only come from this run.
    EXPECT_FALSE(fs::exists(station.dir / "reports")) << "a report for a run that never began";
}

// The High range of kLimits with its ends swapped.
const char* const kMinAboveMax =
    R"({"version": "a", "power": {"default": {"High": [26.8, 23.3]}}})";

// The last two cases differ in where the band is missing. With sql alone, "150M" is in none of the
// tables concerned, so the band is refused. With power,sql it is a Power band, but sql is left
// with nothing to do, so the step is refused. In "power,txmod" one known step does not excuse the
// unknown one.
INSTANTIATE_TEST_SUITE_P(
    Station, StationRefusals,
    testing::Values(
        Refusal{"limits_min_above_max",
                {"--serial", "S"},
                kMinAboveMax,
                "limits.json: power.default.High: min 26.8 is above max 23.3"},
        Refusal{"limits_unknown_band",
                {"--serial", "S"},
                R"({"version": "a", "sql": {"150M": {}}})",
                "limits.json: sql.150M: no such band"},
        Refusal{"limits_not_json", {"--serial", "S"}, "{\"version\": ", "bad JSON at line 1"},
        Refusal{"no_serial", {}, kLimits, "--serial SN"},
        Refusal{"unknown_step",
                {"--serial", "S", "--steps", "power,txmod"},
                kLimits,
                "no step \"txmod\""},
        Refusal{"step_without_plan_section",
                {"--serial", "S", "--steps", "tx-mod"},
                kLimits,
                "step \"tx-mod\": the plan has no \"tx_mod\" section"},
        Refusal{"band_the_step_lacks",
                {"--serial", "S", "--steps", "sql", "--band", "150M"},
                kLimits,
                "no band \"150M\" in the tables of the steps"},
        Refusal{"step_without_a_band_given",
                {"--serial", "S", "--steps", "power,sql", "--band", "150M"},
                kLimits,
                "step \"sql\": none of the bands given"}),
    dptest::CaseName{});

}  // namespace
