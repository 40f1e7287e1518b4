// SPDX-License-Identifier: GPL-3.0-or-later
// align power, the real programs against radiosim's simulated test set: every level found is
// within tolerance by the unit's own transmitter curve, a flag comes only where that curve
// makes it unavoidable, the key-up limit and the rests hold by the trace's times, and every
// fault (of the meter, of the radio, a termination signal) leaves the radio un-keyed with
// nothing written to it. Each run leaves its record, with the rows it found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "sim/TestSetModel.h"
#include "tests/support/CaseName.h"
#include "tests/support/CliRecords.h"
#include "tests/support/ScriptedScpiServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceLines.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";

// Past the test set's settling time, so that every reading sees the level just sent.
constexpr int kSettleMs = 170;
// What the meter may read beside the cold, noiseless curve: its noise and the droop of a few
// seconds keyed.
constexpr double kModelMarginDb = 0.08;

const char* const kTargets =
    R"({"default": {"Low": 1.0, "Mid 2": 5.0, "Mid 1": 10.0, "High": 25.0}})";

// radiosim with its test set, starting from Default.dat, its frames traced and its memory saved
// when it ends.
struct Station {
    explicit Station(int seed, std::vector<std::string> faults = {}) : seed(seed) {
        std::vector<std::string> options{"--link",     (dir / "radio").string(),
                                         "--image",    kDefaultDat.string(),
                                         "--trace",    (dir / "sim.trace").string(),
                                         "--save",     (dir / "radio-at-exit.dat").string(),
                                         "--seed",     std::to_string(seed),
                                         "--test-set", "0"};
        options.insert(options.end(), faults.begin(), faults.end());
        radio = std::make_unique<dptest::RadiosimProcess>(kRadiosim, options);
        url = radio->OutputLine(1);
    }

    fs::path WritePlan(const std::string& targets, const std::string& limits = "") const {
        const fs::path plan = dir / "plan.json";
        std::ofstream(plan)
            << "// the bench of one test\n{\"instruments\": {\"meter\": {\"url\": \"" << url
            << "\", \"settle_ms\": " << kSettleMs << "}, \"generator\": {\"url\": \"" << url
            << "\"}},\n \"power\": {\"targets_w\": " << targets << ", \"tolerance_db\": 0.2"
            << limits << "}}\n";
        return plan;
    }

    dptest::ProcessResult Align(const fs::path& plan, std::vector<std::string> more) const {
        std::vector<std::string> args{"align",
                                      "power",
                                      "--port",
                                      radio->DevicePath(),
                                      "--plan",
                                      plan.string(),
                                      "--json",
                                      "--trace",
                                      Trace(),
                                      "--backup-dir",
                                      (dir / "backups").string()};
        args.insert(args.end(), more.begin(), more.end());
        return dptest::RunWithRecords(kCli, Records(), args, 300s);
    }

    std::string Trace() const { return (dir / "cli.trace").string(); }
    fs::path Records() const { return dir / "records.sqlite"; }

    // Ends radiosim; its frames in hex, and its memory as it saved it.
    std::vector<std::string> StopRadio() {
        radio->Stop();
        return dptest::TracedFrames((dir / "sim.trace").string());
    }
    dp::ParamFileContents SavedRadio() const {
        dp::ParamFileContents contents;
        EXPECT_TRUE(dp::ReadParamFile(dir / "radio-at-exit.dat", contents).ok);
        return contents;
    }

    int seed;
    dptest::TempDir dir{"dp-align"};
    std::unique_ptr<dptest::RadiosimProcess> radio;
    std::string url;
};

Json ParseResult(const dptest::ProcessResult& run) {
    Json result = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(result.is_object()) << run.out << run.err;
    return result;
}

double Db(double watts) { return 10.0 * std::log10(watts * 1000.0); }

// The Power table's bytes of `image`.
std::vector<std::uint8_t> PowerBytes(const dp::ImageBuffer& image) {
    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    std::vector<std::uint8_t> bytes;
    for (std::size_t band = 0; band < table.bands.size(); ++band)
        for (int i = 0; i < table.counts[band] * table.entrySize; ++i)
            bytes.push_back(image[static_cast<std::uint16_t>(table.imageBases[band] + i)]);
    return bytes;
}

// The Power table's levels, in the order of each entry's bytes.
constexpr const char* kLevels[] = {"Low", "Mid 2", "Mid 1", "High"};

// `image` with the new byte of every result row in its place.
dp::ImageBuffer WithRows(dp::ImageBuffer image, const Json& rows) {
    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    for (const Json& row : rows) {
        std::size_t band = 0;
        while (band < table.bands.size() && row["band"] != table.bands[band].name) ++band;
        std::size_t level = 0;
        while (level < 4 && row["level"] != kLevels[level]) ++level;
        EXPECT_TRUE(band < table.bands.size() && level < 4) << row.dump();
        if (band == table.bands.size() || level == 4) continue;
        image[static_cast<std::uint16_t>(table.imageBases[band] +
                                         table.entrySize * (row["point"].get<int>() - 1) + level)] =
            static_cast<std::uint8_t>(std::stoi(row["new"].get<std::string>(), nullptr, 16));
    }
    return image;
}

// No memory write went to the radio, and the last PTT record it got (if any) was the end.
void ExpectLetGoWithNothingWritten(const std::vector<std::string>& frames) {
    std::optional<std::string> lastPtt;
    for (const std::string& frame : frames) {
        EXPECT_NE(frame.rfind("57 FF 00", 0), 0u) << "a memory write: " << frame;
        if (frame.rfind("57 40 FE 01", 0) == 0) lastPtt = frame;
    }
    if (lastPtt) {
        EXPECT_EQ(*lastPtt, "57 40 FE 01 FF") << "the radio was left keyed";
    }
}

// ---- Each level within tolerance by the unit's own curve; flags only where it forces them.

struct SeedCase {
    const char* name;
    int seed;
    const char* band;
    const char* targets;
};

class AlignSeeds : public testing::TestWithParam<SeedCase> {};

TEST_P(AlignSeeds, EveryLevelIsWithinToleranceByTheUnitsOwnCurve) {
    const SeedCase& param = GetParam();
    Station station(param.seed);
    ASSERT_TRUE(station.radio->Started());
    ASSERT_FALSE(station.url.empty());
    const fs::path results = station.dir / "results.csv";
    const dptest::ProcessResult run =
        station.Align(station.WritePlan(param.targets),
                      {"--band", param.band, "--write", "--results", results.string(), "--out",
                       (station.dir / "aligned.dat").string(), "--serial", param.name});
    const Json result = ParseResult(run);
    ASSERT_TRUE(result.contains("results")) << run.err;
    const Json& rows = result["results"];
    EXPECT_EQ(run.exitCode, result["summary"]["flagged"].get<int>() > 0 ? 1 : 0) << run.err;
    EXPECT_TRUE(result["finished"].get<bool>());
    EXPECT_TRUE(result["written_to_radio"].get<bool>()) << run.err;

    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    int bandIndex = 0;
    while (std::string(table.bands[bandIndex].name) != param.band) ++bandIndex;
    ASSERT_EQ(rows.size(), 4u * table.counts[bandIndex]);

    const sim::TestSetModel unit(static_cast<std::uint64_t>(param.seed));
    dp::ParamFileContents expected;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, expected).ok);
    for (const Json& row : rows) {
        const auto frequency =
            static_cast<std::uint32_t>(std::lround(row["mhz"].get<double>() * 1e5));
        const int byte = std::stoi(row["new"].get<std::string>(), nullptr, 16);
        const double target = Db(row["target_w"].get<double>());
        const double tolerance = row["tolerance_db"].get<double>();
        const auto at = [&](int b) { return Db(unit.TransmitterWatts(frequency, b)); };
        const std::string flag = row["flag"].is_null() ? "" : row["flag"].get<std::string>();
        const std::string where = row.dump();
        if (flag.empty()) {
            EXPECT_LE(std::abs(at(byte) - target), tolerance + kModelMarginDb) << where;
        } else if (flag == "step") {
            // No byte near it is within tolerance, and it is the closer of its neighbours.
            ASSERT_GT(byte, 1) << where;
            ASSERT_LT(byte, 255) << where;
            for (int b : {byte - 1, byte, byte + 1})
                EXPECT_GT(std::abs(at(b) - target), tolerance - kModelMarginDb) << where << b;
            EXPECT_LT(at(byte - 1), target + kModelMarginDb) << where;
            EXPECT_GT(at(byte + 1), target - kModelMarginDb) << where;
        } else if (flag == "unreachable") {
            if (byte == 255) {
                EXPECT_LT(at(255), target + kModelMarginDb) << where;
            } else {
                EXPECT_TRUE(byte == 1 && at(1) > target - kModelMarginDb) << where;
            }
        } else {
            ADD_FAILURE() << "a level the search gave up on: " << where;
        }
    }
    // The radio holds what was found, its old byte where a level was not (a step is found);
    // --out holds every level as the search ended it.
    Json found = Json::array();
    for (const Json& row : rows)
        if (row["flag"].is_null() || row["flag"] == "step") found.push_back(row);
    const dp::ImageBuffer radioExpected = WithRows(expected.image, found);
    expected.image = WithRows(expected.image, rows);
    station.StopRadio();
    EXPECT_EQ(PowerBytes(station.SavedRadio().image), PowerBytes(radioExpected));
    dp::ParamFileContents saved;
    ASSERT_TRUE(dp::ReadParamFile(station.dir / "aligned.dat", saved).ok);
    EXPECT_EQ(PowerBytes(saved.image), PowerBytes(expected.image));
    EXPECT_EQ(dptest::Lines(dptest::ReadText(results)).size(), rows.size() + 1);

    // The run's record: the serial, the file, both sets, and every row with the readings its
    // measurement was made of.
    const std::vector<Json> records = dptest::RecordsIn(kCli, station.Records());
    ASSERT_EQ(records.size(), 1u);
    const Json& record = records.front();
    EXPECT_EQ(record["command"], "align power");
    // A run with a flagged level is recorded as such, not as done.
    EXPECT_EQ(record["outcome"], result["summary"]["flagged"].get<int>() > 0 ? "flagged" : "done");
    EXPECT_EQ(record["serial"], param.name);
    EXPECT_EQ(record["file"], (station.dir / "aligned.dat").string());
    EXPECT_TRUE(record["before_sha256"].is_string() && record["after_sha256"].is_string());
    EXPECT_NE(record["before_sha256"], record["after_sha256"]);
    ASSERT_EQ(record["rows"].size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& kept = record["rows"][i];
        const std::string where = kept.dump();
        EXPECT_EQ(kept["table"], "Power");
        EXPECT_EQ(kept["unit"], "W") << where;
        EXPECT_EQ(kept["phase"], "align") << where;
        EXPECT_TRUE(kept["min"].is_null() && kept["max"].is_null() && kept["pass"].is_null());
        EXPECT_EQ(kept["band"], rows[i]["band"]) << where;
        EXPECT_EQ(kept["field"], rows[i]["level"]) << where;
        EXPECT_EQ(kept["new"], std::stoi(rows[i]["new"].get<std::string>(), nullptr, 16)) << where;
        EXPECT_EQ(kept["old"], std::stoi(rows[i]["old"].get<std::string>(), nullptr, 16)) << where;
        EXPECT_EQ(kept["flag"], rows[i]["flag"].is_null() ? Json("") : rows[i]["flag"]) << where;
        ASSERT_FALSE(kept["readings"].empty()) << where;
        bool measuredAmongReadings = false;
        for (const Json& reading : kept["readings"])
            measuredAmongReadings |=
                std::abs(reading.get<double>() - kept["measured"].get<double>()) < 1e-9;
        EXPECT_TRUE(measuredAmongReadings) << where;
    }
}

// Targets no unit can reach at either end: byte 1 gives more than a milliwatt, byte 255 less
// than 200 W.
const char* const kOutOfReach = R"({"default": {"Low": 0.0001, "High": 200}})";

INSTANTIATE_TEST_SUITE_P(Align, AlignSeeds,
                         testing::Values(SeedCase{"seed_1_50M", 1, "50M", kTargets},
                                         SeedCase{"seed_2_50M", 2, "50M", kTargets},
                                         SeedCase{"seed_3_250M", 3, "250M", kTargets}),
                         dptest::CaseName{});

TEST(AlignOutOfReach, FlagsBothEndsUnreachable) {
    Station station(5);
    const fs::path out = station.dir / "out.dat";
    const dptest::ProcessResult run = station.Align(
        station.WritePlan(kOutOfReach),
        {"--band", "50M", "--level", "Low", "--level", "High", "--out", out.string()});
    const Json result = ParseResult(run);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ASSERT_EQ(result["results"].size(), 16u);
    for (const Json& row : result["results"]) {
        EXPECT_EQ(row["flag"], "unreachable") << row.dump();
        EXPECT_EQ(row["new"], row["level"] == "Low" ? "0x01" : "0xFF") << row.dump();
    }
    EXPECT_EQ(result["summary"]["flags"]["unreachable"], 16);
    // The levels without a target, and the other bands, are left as they were.
    dp::ParamFileContents before, saved;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    ASSERT_TRUE(dp::ReadParamFile(out, saved).ok);
    EXPECT_EQ(PowerBytes(saved.image), PowerBytes(WithRows(before.image, result["results"])));
    ExpectLetGoWithNothingWritten(station.StopRadio());
}

// A settling time shorter than the meter's: readings that read the state before the change
// (no power just keyed, the output not following the byte) are taken again after a longer wait,
// said in the rows, and no level ends at an end of the byte's range for it.
TEST(AlignPower, ReadingsTakenBeforeTheMeterSettledAreTakenAgain) {
    Station station(6);
    const fs::path plan = station.dir / "short-settle.json";
    std::ofstream(plan) << R"({"instruments": {"meter": {"url": ")" << station.url
                        << R"(", "settle_ms": 50}}, "power": {"targets_w": )" << kTargets
                        << R"(, "tolerance_db": 0.2}})";
    const dptest::ProcessResult run = station.Align(plan, {"--band", "50M"});
    const Json result = ParseResult(run);
    ASSERT_TRUE(result.value("finished", false)) << run.err;
    ASSERT_EQ(result["results"].size(), 32u);
    int rereads = 0;
    for (const Json& row : result["results"]) {
        rereads += row["rereads"].get<int>();
        EXPECT_NE(row["flag"], "unreachable") << row.dump();
        EXPECT_NE(row["new"], "0xFF") << row.dump();
        EXPECT_NE(row["new"], "0x01") << row.dump();
    }
    EXPECT_GT(rereads, 0);
    ExpectLetGoWithNothingWritten(station.StopRadio());
}

// A record that can be neither stored nor queued: the alignment's work stays done (--out
// saved), the JSON says "record_error" and the run ends with a failure.
TEST(AlignPower, ARecordLostFailsTheRunWithItsWorkKept) {
    Station station(5);
    const fs::path out = station.dir / "aligned.dat";
    const dptest::ProcessResult run = dptest::RunProcess(
        "/usr/bin/env",
        {"DEBUGPARAM_RECORDS=sqlite:/proc/no-records/r.sqlite",
         "DEBUGPARAM_RECORDS_OUTBOX=/proc/no-records/o.sqlite", kCli, "align", "power", "--port",
         station.radio->DevicePath(), "--plan", station.WritePlan(kTargets).string(), "--band",
         "150M", "--level", "Low", "--out", out.string(), "--backup-dir",
         (station.dir / "backups").string(), "--json"},
        {}, 120s);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const Json result = ParseResult(run);
    EXPECT_TRUE(result.value("finished", false)) << run.err;
    EXPECT_TRUE(result.contains("record_error")) << run.out;
    EXPECT_TRUE(fs::exists(out));
    ExpectLetGoWithNothingWritten(station.StopRadio());
}

// --write with flagged levels: what was not found keeps the radio's old byte, and only
// --write-flagged sends the flagged bytes too; --out holds what was found either way.
TEST(AlignOutOfReach, FlaggedLevelsKeepTheRadiosOldByteUnlessWriteFlagged) {
    const std::vector<std::string> low{"--band", "50M", "--level", "Low", "--level", "Mid 1"};
    const char* const targets = R"({"default": {"Low": 0.0001, "Mid 1": 10.0}})";
    dp::ParamFileContents before;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    for (const bool writeFlagged : {false, true}) {
        Station station(5);
        std::vector<std::string> args = low;
        args.push_back("--write");
        if (writeFlagged) args.push_back("--write-flagged");
        const dptest::ProcessResult run = station.Align(station.WritePlan(targets), args);
        EXPECT_EQ(run.exitCode, 1) << run.err;  // flagged
        const Json result = ParseResult(run);
        ASSERT_TRUE(result["written_to_radio"].get<bool>()) << run.err;
        station.StopRadio();
        const dp::ImageBuffer radio = station.SavedRadio().image;
        const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
        int flagged = 0;
        for (const Json& row : result["results"]) {
            const int level = row["level"] == "Low" ? 0 : 2;
            const auto address = static_cast<std::uint16_t>(
                table.imageBases[1] + table.entrySize * (row["point"].get<int>() - 1) + level);
            const bool isFlagged = !row["flag"].is_null();
            flagged += isFlagged;
            const int found = std::stoi(row["new"].get<std::string>(), nullptr, 16);
            EXPECT_EQ(radio[address], isFlagged && !writeFlagged ? before.image[address] : found)
                << row.dump();
        }
        EXPECT_EQ(flagged, 8);  // every Low
        EXPECT_EQ(result.contains("flagged_kept_old"), !writeFlagged);
    }
}

// ---- The key-up limit and the rests, from the times of the command's own trace.

TEST(AlignKeying, NoStretchRunsOverTheLimitAndAPointGoesOnOnlyAfterItsRest) {
    Station station(6);
    constexpr double kMaxKeyMs = 1000;
    constexpr double kRestMs = 400;
    // One exchange with the radio: the end record goes out once the last reading that fits
    // has come.
    constexpr double kExchangeMs = 60;
    const dptest::ProcessResult run = station.Align(
        station.WritePlan(kTargets, R"(, "max_key_s": 1.0, "rest_s": 0.4)"), {"--band", "50M"});
    const Json result = ParseResult(run);
    ASSERT_TRUE(result.value("finished", false)) << run.err;

    struct Stretch {
        double start = 0;
        double end = -1;
        std::string frequency;
    };
    std::vector<Stretch> stretches;
    std::string frequency;
    for (const dptest::TraceLine& line : dptest::ReadTraceLines(station.Trace())) {
        if (line.port != station.radio->DevicePath() || line.direction != "tx") continue;
        if (line.name.find("frequency") != std::string::npos) frequency = line.bytes;
        if (line.name == "PTT start Power") stretches.push_back({line.ms, -1, frequency});
        if (line.name == "PTT end Power" && !stretches.empty()) stretches.back().end = line.ms;
    }
    ASSERT_GE(stretches.size(), 8u);
    int rests = 0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        ASSERT_GE(stretches[i].end, stretches[i].start) << "stretch " << i << " never ended";
        EXPECT_LE(stretches[i].end - stretches[i].start, kMaxKeyMs + kExchangeMs) << i;
        if (i > 0 && stretches[i].frequency == stretches[i - 1].frequency) {
            ++rests;
            EXPECT_GE(stretches[i].start - stretches[i - 1].end, kRestMs) << i;
        }
    }
    // Four levels do not fit in one stretch here: the rests were needed, and taken.
    EXPECT_GT(rests, 0);
    EXPECT_EQ(result["results"].size(), 32u);
    ExpectLetGoWithNothingWritten(station.StopRadio());
}

// A meter slower to answer than the key-up limit (its own time-out longer still): the wait for
// its reading is cut at the limit, and the radio is let go within it.
TEST(AlignKeying, AMeterSlowerThanTheLimitDoesNotHoldTheRadioKeyed) {
    Station station(6, {"--test-set-faults", "delay=1500"});
    const fs::path plan = station.dir / "slow-meter.json";
    std::ofstream(plan) << R"({"instruments": {"meter": {"url": ")" << station.url
                        << R"(", "settle_ms": 170, "timeout_ms": 8000}},
        "power": {"targets_w": )"
                        << kTargets << R"(, "max_key_s": 1.0, "rest_s": 0.4}})";
    const dptest::ProcessResult run = station.Align(plan, {"--band", "50M", "--level", "Low"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("cut at power.max_key_s"), std::string::npos) << run.err;
    double keyed = -1;
    double longest = 0;
    for (const dptest::TraceLine& line : dptest::ReadTraceLines(station.Trace())) {
        if (line.port != station.radio->DevicePath() || line.direction != "tx") continue;
        if (line.name == "PTT start Power") keyed = line.ms;
        if (line.name == "PTT end Power" && keyed >= 0)
            longest = std::max(longest, line.ms - keyed);
    }
    EXPECT_GT(longest, 0);
    EXPECT_LE(longest, 1000 + 60);
    ExpectLetGoWithNothingWritten(station.StopRadio());
}

// A stop while a reading waits on a meter that does not answer (its time-out a minute): the wait
// is abandoned at once, the radio let go, and the run ends as any stop does: --out, the record
// "stopped", the result object, the signal's exit status.
TEST(AlignKeying, ASignalAbandonsTheWaitForASlowMeter) {
    Station station(6);
    dptest::ScriptedScpiServer meter([](const std::string& line) -> std::optional<std::string> {
        if (line == "*IDN?") return "TEST,SLOW METER,1,1.0";
        if (line == "SYST:ERR?") return "+0,\"No error\"";
        return std::nullopt;  // READ? is never answered
    });
    const fs::path plan = station.dir / "slow-meter.json";
    std::ofstream(plan) << R"({"instruments": {"meter": {"url": ")" << meter.Url()
                        << R"(", "settle_ms": 50, "timeout_ms": 60000}},
        "power": {"targets_w": )"
                        << kTargets << "}}";
    const fs::path out = station.dir / "stopped.dat";
    const std::string command =
        "/usr/bin/env -u DEBUGPARAM_RECORDS_OUTBOX DEBUGPARAM_RECORDS=sqlite:" +
        station.Records().string() + " " + kCli + " align power --port " +
        station.radio->DevicePath() + " --plan " + plan.string() + " --band 150M --out " +
        out.string() + " --json --backup-dir " + (station.dir / "backups").string() + " --trace " +
        station.Trace();
    const std::string script = command + " & pid=$!; n=0; until grep -q 'READ?' " +
                               station.Trace() +
                               " 2>/dev/null || [ $n -gt 600 ]; do sleep 0.05; n=$((n+1)); "
                               "done; sleep 3; kill -INT $pid; wait $pid";
    const dptest::ProcessResult run = dptest::RunProcess("/bin/sh", {"-c", script}, {}, 120s);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    double asked = -1;
    double released = -1;
    for (const dptest::TraceLine& line : dptest::ReadTraceLines(station.Trace())) {
        if (line.direction == "tx" && line.bytes == "READ?" && asked < 0) asked = line.ms;
        if (line.direction == "tx" && line.name == "PTT end Power") released = line.ms;
    }
    ASSERT_GE(asked, 0);
    // Let go long before the meter's time-out would have ended the wait.
    EXPECT_GT(released, asked);
    EXPECT_LT(released - asked, 30000);
    EXPECT_TRUE(fs::exists(out)) << run.err;
    const Json result = ParseResult(run);
    EXPECT_EQ(result["error"], "interrupted");
    EXPECT_FALSE(result["finished"].get<bool>());
    const std::vector<Json> records = dptest::RecordsIn(kCli, station.Records());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front()["outcome"], "stopped");
    ExpectLetGoWithNothingWritten(station.StopRadio());
}

// A signal that comes after the run has recorded its end (here while its result still waits for
// a reader of standard output) changes nothing: the run exits as it finished, not as
// interrupted, and its record stays as it was written.
TEST(AlignKeying, ASignalAfterTheRunFinishedLeavesItFinished) {
    Station station(6);
    const fs::path plan = station.WritePlan(kTargets);
    const fs::path err = station.dir / "stderr.txt";
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // A one-page pipe that nobody reads yet: the result's object does not fit into it.
    ASSERT_EQ(::fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errFd, STDERR_FILENO);
        ::setenv("DEBUGPARAM_RECORDS", ("sqlite:" + station.Records().string()).c_str(), 1);
        ::unsetenv("DEBUGPARAM_RECORDS_OUTBOX");
        const std::vector<std::string> args{kCli,
                                            "align",
                                            "power",
                                            "--port",
                                            station.radio->DevicePath(),
                                            "--plan",
                                            plan.string(),
                                            "--band",
                                            "50M",
                                            "--backup-dir",
                                            (station.dir / "backups").string(),
                                            "--json"};
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(kCli.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    // The record is kept before the result is written out.
    for (int i = 0; i < 1200 && dptest::ReadText(err).find("Record ") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(dptest::ReadText(err).find("Record "), std::string::npos) << dptest::ReadText(err);
    std::this_thread::sleep_for(200ms);
    int early = 0;
    ASSERT_EQ(::waitpid(pid, &early, WNOHANG), 0) << "the run did not wait on its result";
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(300ms);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    const Json result = Json::parse(text, nullptr, false);
    ASSERT_TRUE(result.is_object()) << text;
    EXPECT_GT(text.size(), 4096u);  // it had to wait for the reader
    EXPECT_TRUE(result["finished"].get<bool>());
    EXPECT_EQ(WEXITSTATUS(status), result["summary"]["flagged"].get<int>() > 0 ? 1 : 0);
    EXPECT_FALSE(result.contains("signal")) << text;
    const std::vector<Json> records = dptest::RecordsIn(kCli, station.Records());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records.front()["outcome"], "stopped");
    ExpectLetGoWithNothingWritten(station.StopRadio());
}

// ---- Every fault: un-keyed, nothing written, what was found kept.

struct FaultCase {
    const char* name;
    std::vector<std::string> radiosim;  // fault options of the radio or its test set
    const char* signal = nullptr;       // sent to the command once it has keyed the radio
    int exitCode = 2;
    const char* says = "";  // the error names this
};

class AlignFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(AlignFaults, LeaveTheRadioUnkeyedWithNothingWritten) {
    const FaultCase& param = GetParam();
    Station station(7, param.radiosim);
    ASSERT_TRUE(station.radio->Started());
    const fs::path plan = station.WritePlan(kTargets);
    const fs::path out = station.dir / "partial.dat";
    dptest::ProcessResult run;
    if (param.signal == nullptr) {
        run = station.Align(plan, {"--band", "150M", "--write", "--out", out.string()});
    } else {
        // The command in the background; the signal once its trace shows the radio keyed.
        const std::string command =
            "/usr/bin/env -u DEBUGPARAM_RECORDS_OUTBOX DEBUGPARAM_RECORDS=sqlite:" +
            station.Records().string() + " " + kCli + " align power --port " +
            station.radio->DevicePath() + " --plan " + plan.string() +
            " --band 150M --write --out " + out.string() + " --json --backup-dir " +
            (station.dir / "backups").string() + " --trace " + station.Trace();
        const std::string script = command + " & pid=$!; n=0; until grep -q 'PTT start Power' " +
                                   station.Trace() +
                                   " 2>/dev/null || [ $n -gt 600 ]; do sleep 0.05; n=$((n+1)); "
                                   "done; sleep 0.3; kill -" +
                                   param.signal + " $pid; wait $pid";
        run = dptest::RunProcess("/bin/sh", {"-c", script}, {}, 120s);
    }
    EXPECT_EQ(run.exitCode, param.exitCode) << run.err;
    EXPECT_FALSE(run.timedOut);
    const std::vector<std::string> frames = station.StopRadio();
    ExpectLetGoWithNothingWritten(frames);
    dp::ParamFileContents before;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    EXPECT_EQ(PowerBytes(station.SavedRadio().image), PowerBytes(before.image));
    // The radio was keyed in every case here, and what was aligned before the fault is kept.
    EXPECT_TRUE(std::find(frames.begin(), frames.end(), "57 40 FE 01 00") != frames.end());
    EXPECT_TRUE(fs::exists(out)) << run.err;
    if (param.signal == nullptr) {
        const Json result = ParseResult(run);
        EXPECT_FALSE(result["written_to_radio"].get<bool>());
        EXPECT_FALSE(result["finished"].get<bool>());
        EXPECT_NE(result["error"].get<std::string>().find("nothing was written to the radio"),
                  std::string::npos)
            << result.dump();
        EXPECT_EQ(result["error"].get<std::string>().find(": ok"), std::string::npos)
            << result.dump();
        EXPECT_NE(result["error"].get<std::string>().find(param.says), std::string::npos)
            << result.dump();
        // --out holds every level found before the fault, and the old byte of the one being
        // searched when it came.
        dp::ParamFileContents partial;
        ASSERT_TRUE(dp::ReadParamFile(out, partial).ok);
        EXPECT_EQ(PowerBytes(partial.image), PowerBytes(WithRows(before.image, result["results"])));
    }
    // The record says how the run ended, with the rows found before it did.
    const std::vector<Json> records = dptest::RecordsIn(kCli, station.Records());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front()["outcome"], param.signal ? "stopped" : "align_failed");
    EXPECT_FALSE(records.front()["error"].get<std::string>().empty());
    if (param.signal == nullptr) {
        EXPECT_EQ(records.front()["rows"].size(), ParseResult(run)["results"].size());
    }
}

// The read of the calibration window takes 286 frames; the faults come after it.
INSTANTIATE_TEST_SUITE_P(
    Align, AlignFaults,
    testing::Values(FaultCase{"meter_stops_answering", {"--test-set-faults", "stop-after=40"}},
                    FaultCase{"meter_over_range", {"--test-set-faults", "over-range"}},
                    FaultCase{"meter_error_queue", {"--test-set-faults", "error-at=12"}},
                    // The radio, silent, may still be keyed: the error says how to end its mode.
                    FaultCase{"radio_stops_answering",
                              {"--stop-after", "330"},
                              nullptr,
                              2,
                              " (debugparam-cli release --port /dev/pts/"},
                    FaultCase{"radio_refuses_a_record", {"--corrupt-ack-every", "25"}},
                    FaultCase{"sigint", {}, "INT", 130}, FaultCase{"sigterm", {}, "TERM", 143},
                    FaultCase{"sighup", {}, "HUP", 129}),
    dptest::CaseName{});

}  // namespace
