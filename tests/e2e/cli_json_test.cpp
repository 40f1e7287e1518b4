// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli --json: every command's standard output is exactly one JSON object with the
// keys of the manual page, whatever the command printed as text or progress.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/ParamFile.h"
#include "sim/Readings.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";

// Parses the whole of standard output as one JSON value; fails the test when anything else is
// there (a second object, a text line).
Json OneObject(const dptest::ProcessResult& result) {
    Json json;
    try {
        // Json::parse accepts only a single value with nothing but white space around it, so a
        // progress line or a second object throws.
        json = Json::parse(result.out);
    } catch (const Json::parse_error& error) {
        ADD_FAILURE() << "standard output is not one JSON value (" << error.what() << "):\n"
                      << result.out;
        return Json::object();
    }
    // An array or a bare number is valid JSON too, so being an object is checked separately. The
    // value is returned either way, and the test goes on.
    EXPECT_TRUE(json.is_object()) << result.out;
    return json;
}

struct JsonCase {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the file x in the test's folder
    // 0 is success, 1 is a diff that found differences, and 2 is an error. The test derives the
    // expected "ok" and "error" from this number.
    int exitCode;
    // JSON pointers into the object and the values they must hold ("@x": that file's path;
    // "text*": a string starting with text).
    std::vector<std::pair<std::string, Json>> expected;
};

class CliJsonTest : public testing::TestWithParam<JsonCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        std::vector<std::uint8_t> bytes = dptest::ReadBytes(kDefaultDat);
        ASSERT_EQ(bytes.size(), dp::kParamFileSize);
        // The fixtures are made from one buffer that is changed step by step, so the order of the
        // writes matters: good.dat has to be saved before the first change.
        dptest::WriteBytes(dir / "good.dat", bytes);
        std::vector<std::uint8_t> shortFile(bytes.begin(), bytes.begin() + 5000);
        dptest::WriteBytes(dir / "short.dat", shortFile);
        // Tx Mod 30M point 1 MIC Gain out of its range.
        bytes[dp::kFreqBlockSize + 0xF800] = 0x08;
        dptest::WriteBytes(dir / "bad.dat", bytes);
        // This comes on top of the gain change, so foreign.dat differs from good.dat in two
        // places. The broken signature has to decide the result before any value is judged.
        bytes[0] = 'X';
        dptest::WriteBytes(dir / "foreign.dat", bytes);
    }

    // Only a leading "@" is replaced, and the rest is joined to the folder as it is. Text after
    // the file name therefore survives, as in "@foreign.dat: ...", which becomes the full path
    // followed by the message.
    std::string Resolve(const std::string& arg) const {
        return arg.rfind('@', 0) == 0 ? (dir / arg.substr(1)).string() : arg;
    }

    // Arrays are resolved item by item, so ["@out.txt"] becomes a list with the full path.
    // Numbers, booleans and objects come back unchanged.
    Json ResolveValue(const Json& value) const {
        if (value.is_string()) return Resolve(value.get<std::string>());
        if (!value.is_array()) return value;
        Json resolved = Json::array();
        for (const Json& item : value) resolved.push_back(ResolveValue(item));
        return resolved;
    }

    dptest::TempDir dir;
};

TEST_P(CliJsonTest, StandardOutputIsOneObjectWithTheResult) {
    const JsonCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Resolve(arg));
    args.push_back("--json");
    const dptest::ProcessResult result = dptest::RunProcess(kCli, args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const Json json = OneObject(result);
    EXPECT_EQ(json.value("command", ""), c.args.front());
    // The default is the opposite of the expected value, so a missing "ok" fails too: for exit
    // status 0 the default is false while true is wanted.
    EXPECT_EQ(json.value("ok", c.exitCode != 0), c.exitCode == 0);
    EXPECT_EQ(json.value("exit_status", -1), c.exitCode);
    // A diff that finds differences exits with 1 and has "ok" false, yet it is not an error, so
    // the key must be there for status 2 alone.
    EXPECT_EQ(json.contains("error"), c.exitCode == 2) << json.dump();
    for (const auto& [pointer, value] : c.expected) {
        const Json::json_pointer at(pointer);
        // at() throws on a missing path, so its presence is asserted first, with the whole object
        // in the message.
        ASSERT_TRUE(json.contains(at)) << pointer << " missing in " << json.dump();
        const Json want = ResolveValue(value);
        // The star is looked for after "@" has been resolved, so one expected value can use both.
        // "Tx Mod 30M point 1 (*" leaves the frequency after the bracket open.
        if (want.is_string() && want.get<std::string>().ends_with('*')) {
            const std::string text = want.get<std::string>();
            const std::string prefix = text.substr(0, text.size() - 1);
            // The type is tested first, because get<std::string>() throws on a value that is not a
            // string.
            EXPECT_TRUE(json.at(at).is_string() &&
                        json.at(at).get<std::string>().starts_with(prefix))
                << pointer << ": " << json.at(at);
        } else {
            EXPECT_EQ(json.at(at), want) << pointer;
        }
    }
}

// A case with no expected values still has its command, ok, exit_status and error keys checked.
// Arrays are written with Json::array, because the library turns some brace lists into objects.
// Addresses count from the start of the image, so the byte changed at kFreqBlockSize + 0xF800 is
// reported as 0xF800.
const JsonCase kCases[] = {
    {"InfoOfAParameterFile",
     {"info", "@good.dat"},
     0,
     {{"/file", "@good.dat"},
      {"/length", 69632},
      {"/signature", "complete"},
      {"/tables/0/name", "Power"},
      {"/tables/0/values_out_of_range", 0},
      {"/tables/0/points_outside_band", 0}}},
    {"InfoOfAShortFileStillReportsWhatItRead",
     {"info", "@short.dat"},
     2,
     {{"/file", "@short.dat"}, {"/length", 5000}}},
    {"InfoOfAMissingFile", {"info", "@none.dat"}, 2, {}},
    {"UsageErrorIsAnObjectToo", {"info"}, 2, {{"/error", "usage: debugparam-cli info FILE.dat"}}},
    {"ExportWritesItsFile",
     {"export", "@good.dat", "@out.txt"},
     0,
     {{"/file", "@good.dat"}, {"/written", Json::array({"@out.txt"})}}},
    {"ExportIntoAMissingFolderWritesNothing",
     {"export", "@good.dat", "@none/out.txt"},
     2,
     {{"/written", Json::array()}}},
    {"ValidateListsItsRepairsAndTheFileSaved",
     {"validate", "@bad.dat", "--out", "@fixed.dat"},
     0,
     {{"/repairs/0/table", "Tx Mod"},
      {"/repairs/0/band", "30M"},
      {"/repairs/0/point", 1},
      {"/repairs/0/field", "MIC Gain"},
      {"/repairs/0/address", "0xF800"},
      {"/repairs/0/old", "0x08"},
      {"/written", Json::array({"@fixed.dat"})}}},
    {"ValidateOfAGoodFileRepairsNothing",
     {"validate", "@good.dat"},
     0,
     {{"/repairs", Json::array()}, {"/written", Json::array()}}},
    {"DiffNamesTheDifference",
     {"diff", "@good.dat", "@bad.dat"},
     1,
     {{"/differ", true},
      {"/differences/0/table", "Tx Mod"},
      {"/differences/0/band", "30M"},
      {"/differences/0/point", 1},
      {"/differences/0/field", "MIC Gain"},
      {"/differences/0/in", "image"},
      {"/differences/0/address", "0xF800"},
      {"/differences/0/b", "0x08"},
      {"/differences/0/text", "Tx Mod 30M point 1 (*"}}},
    {"InfoOfAForeignFileIsTheErrorAlone",
     {"info", "@foreign.dat"},
     2,
     {{"/signature", "missing"}, {"/error", "@foreign.dat: 文件不匹配*"}}},
    {"DiffOfEqualFiles",
     {"diff", "@good.dat", "@good.dat"},
     0,
     {{"/differ", false}, {"/differences", Json::array()}}},
    {"CsvWithoutAFileCarriesTheText",
     {"csv", "@good.dat", "--table", "RSSI"},
     0,
     {{"/tables", Json::array({"RSSI"})}, {"/written", Json::array()}}},
    {"CsvIntoAFile",
     {"csv", "@good.dat", "@out.csv"},
     0,
     {{"/tables/7", "RSSI"}, {"/written", Json::array({"@out.csv"})}}},
    {"PortsListsTheEnvironmentsPorts", {"ports"}, 0, {{"/probe", false}}},
};

INSTANTIATE_TEST_SUITE_P(Commands, CliJsonTest, testing::ValuesIn(kCases), dptest::CaseName{});

// --json belongs to the run: before the command, between its arguments or last, the same object.
TEST(CliJsonPlacement, JsonMayStandAnywhereOnTheCommandLine) {
    dptest::TempDir dir;
    const std::string file = kDefaultDat.string();
    // The file is compared with itself, so each placement has the same known answer: exit status 0
    // and no difference.
    const std::vector<std::vector<std::string>> placements = {{"--json", "diff", file, file},
                                                              {"diff", "--json", file, file},
                                                              {"diff", file, file, "--json"}};
    for (const auto& args : placements) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const dptest::ProcessResult result = dptest::RunProcess(kCli, args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const Json json = OneObject(result);
        EXPECT_EQ(json.value("command", ""), "diff");
        // The default is true, so an object without the key fails.
        EXPECT_EQ(json.value("differ", true), false);
    }
}

}  // namespace

namespace {

const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";

// send and measure against the virtual radio: the readings it gives for the point keyed, the
// end record on the wire, and one object on standard output although both print progress.
class CliRadioJsonTest : public testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<dptest::RadiosimProcess>(
            kRadiosim, std::vector<std::string>{"--link", (dir / "radio").string(), "--trace",
                                                (dir / "trace.txt").string()});
        ASSERT_TRUE(sim->Started());
    }

    // Stopping the radio first ends its writing, so the trace is complete when it is read. No
    // command can reach the radio afterwards, so this comes last in a test.
    std::vector<std::string> Frames() {
        sim->Stop();
        return dptest::TracedFrames((dir / "trace.txt").string());
    }

    // What the virtual radio reads at the Default.dat frequency point at `offset`.
    static std::uint16_t Expected(bool sql, std::uint16_t offset, std::uint8_t side,
                                  std::uint8_t bandwidth) {
        // The expected value is computed with the simulator's own reading functions from the four
        // frequency bytes in Default.dat, so no reading is written into the test as a number.
        const std::vector<std::uint8_t> file = dptest::ReadBytes(kDefaultDat);
        sim::ReceiverSetup setup;
        setup.frequency10Hz = sim::DecodeBcdFrequency(
            {file[offset], file[offset + 1], file[offset + 2], file[offset + 3]});
        setup.side = side;
        setup.bandwidth = bandwidth;
        // This has to equal the level radiosim uses by itself, because SetUp does not pass
        // --signal. If the two drift apart, the expected readings no longer match.
        setup.signalLevel = kDefaultSignal;
        return sql ? sim::SquelchReading(setup) : sim::RssiReading(setup);
    }

    static constexpr int kDefaultSignal = 50;  // radiosim's --signal without the option
    dptest::TempDir dir;
    std::unique_ptr<dptest::RadiosimProcess> sim;
};

struct MeasureCase {
    const char* name;
    std::vector<std::string> options;
    bool sql;
    std::uint16_t freqOffset;  // FreqBlock offset of the point keyed
    std::uint8_t side;
    // An empty value means that no bandwidth frame is sent, while 0x00 means that one is sent with
    // the value 0.
    std::optional<std::uint8_t> bandwidth;  // the bandwidth record, SQL only
};

class CliMeasureTest : public CliRadioJsonTest, public testing::WithParamInterface<MeasureCase> {};

TEST_P(CliMeasureTest, KeysThePointPrintsItsReadingsAndEndsTheMode) {
    const MeasureCase& c = GetParam();
    // Two readings without a pause keep the test short and still show that polling repeats. The
    // count of 2 returns in the expected readings and in the two poll frames below.
    std::vector<std::string> args{"measure",    "--port", sim->DevicePath(), "--count", "2",
                                  "--interval", "0",      "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const dptest::ProcessResult result = dptest::RunProcess(kCli, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Json json = OneObject(result);
    // The RSSI case has no bandwidth, so 0 is passed on in its place.
    const std::uint16_t expected = Expected(c.sql, c.freqOffset, c.side, c.bandwidth.value_or(0));
    ASSERT_EQ(json["readings"].size(), 2u) << json.dump();
    for (const Json& reading : json["readings"]) {
        EXPECT_EQ(reading["value"], expected);
        EXPECT_FALSE(reading["acknowledgement_only"].get<bool>());
    }
    EXPECT_EQ(json["mode_ended"], true);
    // The text went to standard error.
    EXPECT_NE(result.err.find("reading 0x"), std::string::npos) << result.err;

    char frequency[40];
    const std::vector<std::uint8_t> file = dptest::ReadBytes(kDefaultDat);
    // After 57 42 come the record number, the length and the data. Here that is record 00 with
    // four bytes, sent in the order in which the file holds them.
    std::snprintf(frequency, sizeof frequency, "57 42 00 04 %02X %02X %02X %02X",
                  file[c.freqOffset], file[c.freqOffset + 1], file[c.freqOffset + 2],
                  file[c.freqOffset + 3]);
    std::vector<std::string> frames{frequency, c.side ? "57 42 0E 01 01" : "57 42 0E 01 00"};
    // The outer test asks whether there is a bandwidth at all, the inner one what it is. So 0x00
    // still adds the frame ending in 00, and only an empty value adds none.
    if (c.bandwidth) frames.push_back(*c.bandwidth ? "57 42 0F 01 FF" : "57 42 0F 01 00");
    const std::string poll = c.sql ? "57 42 21 00" : "57 42 22 00";
    // FD with 00 starts the mode and FD with FF ends it. The settings have to come before the
    // start, and the polls between the two.
    frames.insert(frames.end(), {"57 42 FD 01 00", poll, poll, "57 42 FD 01 FF"});
    // The complete list is compared, so an extra, missing or reordered frame fails. It is read
    // last because Frames stops the radio.
    EXPECT_EQ(Frames(), frames);
}

// Each offset must be that of the point its options select, since the expected frequency frame is
// read from there. The R bands have side 1, and 30M has side 0. The lower-case "30m" also shows
// that the case of a band name does not matter.
const MeasureCase kMeasureCases[] = {
    {"SqlNarrowOnTheRightSide",
     {"--sql", "--band", "450M R", "--point", "2", "--narrow"},
     true,
     0x760,
     1,
     0xFF},
    {"SqlWideFirstPoint", {"--sql", "--band", "30m"}, true, 0x700, 0, 0x00},
    {"RssiHasNoBandwidthRecord", {"--rssi", "--band", "150M R"}, false, 0x814, 1, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Points, CliMeasureTest, testing::ValuesIn(kMeasureCases),
                         dptest::CaseName{});

TEST_F(CliRadioJsonTest, MeasureEndedByASignalLeavesTheRadioUnkeyed) {
    // Readings until interrupted; its first line of output stands in for a device path.
    dptest::RadiosimProcess measure(kCli, {"measure", "--port", sim->DevicePath(), "--rssi",
                                           "--band", "AM", "--interval", "20"});
    ASSERT_TRUE(measure.Started());
    // At an interval of 20 ms, this leaves time to start the mode and poll before the command is
    // stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The command has to end before Frames stops the radio, or its closing frame would have nobody
    // to receive it.
    measure.Stop();
    const std::vector<std::string> frames = Frames();
    ASSERT_GE(frames.size(), 4u);
    // RSSI sends no bandwidth record, so the frequency and the side take places 0 and 1 and the
    // mode starts at 2. The size check above covers these fixed places.
    EXPECT_EQ(frames[2], "57 42 FD 01 00");
    EXPECT_EQ(frames[3], "57 42 22 00");
    EXPECT_EQ(frames.back(), "57 42 FD 01 FF");
}

TEST_F(CliRadioJsonTest, SendReportsReadingsAndTransactionsInOneObject) {
    const dptest::ProcessResult result =
        dptest::RunProcess(kCli, {"send", "--port", sim->DevicePath(), "--json", "42:00:00006502",
                                  "42:FD:00", "42:21", "42:22"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Json json = OneObject(result);
    EXPECT_EQ(json["port"], sim->DevicePath());
    // The four records given in one run are reported as a single transaction, with the results of
    // both queries inside it.
    ASSERT_EQ(json["transactions"].size(), 1u);
    const Json& transaction = json["transactions"][0];
    EXPECT_EQ(transaction["link_status"], 0);
    EXPECT_EQ(transaction["prompt"], "Complete");
    ASSERT_EQ(transaction["readings"].size(), 2u);
    // In the mode with a signal set, both queries bring a value; the run then ends the mode.
    for (const Json& reading : transaction["readings"]) {
        EXPECT_TRUE(reading["value"].is_number()) << reading;
        // Six characters are "0x" and four digits, so the text has a fixed width even for small
        // values.
        EXPECT_EQ(reading["hex"].get<std::string>().size(), 6u) << reading;
    }
    // No record in the arguments ends the mode. Without --keep-mode, the command adds the closing
    // frame itself.
    EXPECT_EQ(Frames().back(), "57 42 FD 01 FF");
}

// The query goes out without 42:FD:00 before it, so the radio acknowledges it but has no value to
// give. That is reported in words and still counts as success.
TEST_F(CliRadioJsonTest, SendOfAQueryWithoutTheModeSaysNoReading) {
    const dptest::ProcessResult result =
        dptest::RunProcess(kCli, {"send", "--port", sim->DevicePath(), "42:21"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The whole output is compared, so a made-up value such as 0 or an extra progress line would
    // fail.
    EXPECT_EQ(result.out, "Records: 42:21\nno reading (acknowledgement only)\n");
}

}  // namespace
