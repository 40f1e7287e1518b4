// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli align sql|rssi|rx-tuning|receiver against radiosim's test set, both real
// binaries as processes: the values found against the unit's own receiver (the test set's model
// of it, with the same seed), the exact records on the wire, and every fault ending with the
// test mode ended, the generator off and nothing written; each run leaves its record.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/BandPlan.h"
#include "data/Buffers.h"
#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "sim/TestSetModel.h"
#include "tests/support/CaseName.h"
#include "tests/support/CliRecords.h"
#include "tests/support/ScriptedScpiServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
const std::string kDefaultDat = std::string(DP_BIN_DIR) + "/Default.dat";

constexpr double kLevels[4] = {-122, -110, -121, -109};  // W SQL1, W SQL9, N SQL1, N SQL9
constexpr double kRssiLevels[2] = {-120, -80};
constexpr double kTuningLevelDbm = -110;

class CliAlignReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty()) << "no temporary folder";
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        ASSERT_TRUE(fs::exists(kRadiosim)) << kRadiosim << " has not been built";
    }

    // radiosim with Default.dat's memory and a test set of unit `seed`; the plan's URL is its.
    void StartRadio(int seed, std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--image", kDefaultDat, "--link", Port(), "--trace", Trace(),
                                       "--save", (dir / "saved.dat").string(), "--test-set", "0",
                                       "--seed", std::to_string(seed)});
        sim = std::make_unique<dptest::RadiosimProcess>(kRadiosim, options);
        ASSERT_TRUE(sim->Started()) << sim->Output();
        url = sim->OutputLine(1);
        ASSERT_TRUE(url.starts_with("tcp://127.0.0.1:")) << url;
    }
    std::string Port() const { return (dir / "radio").string(); }
    std::string Trace() const { return (dir / "trace.txt").string(); }

    // A plan with short waits: the model's receiver answers at once.
    std::string WritePlan(int window = 200) {
        const std::string path = (dir / "plan.json").string();
        std::ofstream(path) << R"({ "instruments": {
            "generator": { "url": ")"
                            << url << R"(", "max_dbm": -20,
                           "setup": ["FM:DEV 3KHZ", "FM:INT:FREQ 1KHZ", "FM:STAT ON"] },
            "audio": { "url": ")"
                            << url << R"(" } },
          "sql": { "levels_dbm": { "default": { "W SQL1": -122, "W SQL9": -110,
                                                "N SQL1": -121, "N SQL9": -109 } },
                   "settle_ms": 20, "readings": 3, "interval_ms": 5 },
          "rssi": { "levels_dbm": { "default": { "RSSI1": -120, "RSSI9": -80 } },
                    "settle_ms": 20, "readings": 3, "interval_ms": 5 },
          "rx_tuning": { "level_dbm": -110, "window": )"
                            << window << R"(, "max_readings": 16, "settle_ms": 2 } })";
        return path;
    }

    dptest::ProcessResult Align(std::vector<std::string> args) {
        args.insert(args.begin(), {"align"});
        args.insert(args.end(), {"--port", Port(), "--plan", (dir / "plan.json").string(),
                                 "--backup-dir", (dir / "backups").string(), "--json"});
        return dptest::RunWithRecords(kCli, Records(), args, std::chrono::milliseconds(120000));
    }
    fs::path Records() const { return dir / "records.sqlite"; }

    // The radio's memory as radiosim saved it on its way out.
    dp::ParamFileContents Saved() {
        EXPECT_EQ(sim->Stop(), 0);
        dp::ParamFileContents contents;
        EXPECT_TRUE(dp::ReadParamFile(dir / "saved.dat", contents).ok);
        return contents;
    }
    std::vector<std::string> TraceLines() {
        std::ifstream file(Trace());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    dptest::TempDir dir;
    std::unique_ptr<dptest::RadiosimProcess> sim;  // ended before its folder is removed
    std::string url;
};

std::array<std::uint8_t, 4> PointBytes(const dp::FreqBlockBuffer& block, std::uint16_t offset) {
    return {block[offset], block[offset + 1], block[offset + 2], block[offset + 3]};
}

// What the unit's receiver reads, without noise: the mean of many readings of the test set's
// model at the point, side, bandwidth and level.
double ModelReading(int seed, dp::TableId table, const dp::FreqBlockBuffer& block,
                    std::uint16_t offset, int band, bool narrow, double levelDbm) {
    sim::TestSetModel model(static_cast<std::uint64_t>(seed));
    sim::RadioModel::TestState state;
    state.mode = 0x42;
    state.freq = PointBytes(block, offset);
    state.side = dp::IsRightSideBand(band) ? 1 : 0;
    state.bandwidth = narrow ? 0xFF : 0x00;
    const auto now = sim::TestSetModel::Clock::now();
    model.RadioChanged(state, now);
    model.SetGenerator(*dp::ReadFreqPoint(block, offset) * 10.0, levelDbm, true);
    double sum = 0;
    constexpr int kReadings = 200;
    for (int i = 0; i < kReadings; ++i)
        sum += table == dp::TableId::Sql ? model.SquelchReading(now) : model.RssiReading(now);
    return sum / kReadings;
}

int Optimum(int seed, const dp::FreqBlockBuffer& block, std::uint16_t offset, int band) {
    const sim::TestSetModel model(static_cast<std::uint64_t>(seed));
    return model.OptimumTuning(*dp::ReadFreqPoint(block, offset),
                               dp::IsRightSideBand(band) ? 1 : 0);
}

std::uint32_t Word(const dp::ImageBuffer& image, std::uint32_t address) {
    return dp::ReadLE(image, static_cast<std::uint16_t>(address), 2);
}

class EachUnit : public CliAlignReceiverTest, public testing::WithParamInterface<int> {};

TEST_P(EachUnit, ReceiverIsAlignedToTheUnitAndWritten) {
    const int seed = GetParam();
    StartRadio(seed);
    // The default window: where the stored value lies far from the unit's optimum, the search
    // follows the rising edge to it.
    WritePlan(64);
    const dptest::ProcessResult run =
        Align({"receiver", "--write", "--out", (dir / "out.dat").string(), "--results",
               (dir / "results.csv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json result = Json::parse(run.out);
    EXPECT_TRUE(result["finished"]);
    EXPECT_TRUE(result["written_to_radio"]);
    EXPECT_EQ(result["tables"], Json::array({"Rx Tuning", "SQL", "RSSI"}));
    // The read's backup and the one of the radio's tables before the write, in --backup-dir.
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(dir / "backups"))
        backups += entry.path().extension() == ".dat";
    EXPECT_EQ(backups, 2);
    const dp::ParamFileContents radio = Saved();
    dp::ParamFileContents out;
    ASSERT_TRUE(dp::ReadParamFile(dir / "out.dat", out).ok);

    const auto each = [&](dp::TableId id, const auto& check) {
        const dp::BandTable& table = dp::CalibTable(id);
        for (std::size_t band = 0; band < table.bands.size(); ++band)
            for (int p = 0; p < table.counts[band]; ++p)
                check(static_cast<int>(band),
                      static_cast<std::uint16_t>(table.freqBases[band] + 4 * p),
                      table.imageBases[band] + table.entrySize * p);
    };
    int fields = 0;
    // The median of three readings lies within the reading's noise (4 counts SQL, 3 RSSI) of
    // the unit's own value at the plan's level.
    each(dp::TableId::Sql, [&](int band, std::uint16_t offset, std::uint32_t entry) {
        for (int field = 0; field < 4; ++field) {
            const double expected = ModelReading(seed, dp::TableId::Sql, radio.freqBlock, offset,
                                                 band, field >= 2, kLevels[field]);
            const std::uint32_t stored = Word(radio.image, entry + 2 * field);
            EXPECT_NEAR(stored, expected, 12.0)
                << "SQL " << dp::BandList11[band].name << " at " << offset << " field " << field;
            EXPECT_EQ(stored, Word(out.image, entry + 2 * field));
            ++fields;
        }
    });
    each(dp::TableId::Rssi, [&](int band, std::uint16_t offset, std::uint32_t entry) {
        for (int field = 0; field < 2; ++field) {
            const double expected = ModelReading(seed, dp::TableId::Rssi, radio.freqBlock, offset,
                                                 band, false, kRssiLevels[field]);
            EXPECT_NEAR(Word(radio.image, entry + 2 * field), expected, 9.0)
                << "RSSI " << dp::BandList11[band].name << " field " << field;
            ++fields;
        }
    });
    // Every Rx Tuning value within a few steps of the unit's optimum for that point and side.
    int points = 0;
    each(dp::TableId::RxTuning, [&](int band, std::uint16_t offset, std::uint32_t entry) {
        const int optimum = Optimum(seed, radio.freqBlock, offset, band);
        EXPECT_NEAR(static_cast<int>(Word(radio.image, entry)), optimum, 6)
            << "Rx Tuning " << dp::BandList11[band].name << " at " << offset;
        ++points;
    });
    EXPECT_EQ(fields, 31 * 4 + 11 * 2);
    EXPECT_EQ(points, 55);
    EXPECT_EQ(result["summary"]["values"], fields + points);
    EXPECT_LE(result["summaries"]["Rx Tuning"]["readings_per_value"].get<double>(), 12.0);
    EXPECT_EQ(result["summary"]["flagged"], 0) << result["summary"].dump();
    // The rows went to the CSV: a header and one line per value.
    std::ifstream csv(dir / "results.csv");
    int lines = 0;
    for (std::string line; std::getline(csv, line);) ++lines;
    EXPECT_EQ(lines, 1 + fields + points);
    // One record of the run, a row for each value with the readings its median or its peak
    // was found from.
    const std::vector<Json> records = dptest::RecordsIn(kCli, Records());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front()["command"], "align receiver");
    EXPECT_EQ(records.front()["outcome"], "done");
    EXPECT_EQ(records.front()["file"], (dir / "out.dat").string());
    const Json& rows = records.front()["rows"];
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(fields + points));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["table"], result["results"][i]["table"]) << rows[i].dump();
        // Rx Tuning's value is the fitted vertex: readings there only where one was taken.
        if (rows[i]["table"] != "Rx Tuning") {
            EXPECT_EQ(rows[i]["readings"].size(), 3u) << rows[i].dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CliAlignReceiver, EachUnit, testing::Values(1, 7, 23));

std::string Hex(std::initializer_list<int> bytes) {
    std::string text;
    char part[4];
    for (int byte : bytes) {
        std::snprintf(part, sizeof part, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(part);
    }
    return text;
}
std::string FreqFrame(int cmd, const dp::FreqBlockBuffer& block, std::uint16_t offset) {
    return Hex({0x57, cmd, 0x00, 0x04, block[offset], block[offset + 1], block[offset + 2],
                block[offset + 3]});
}
std::vector<std::string> FramesOfMode(const std::vector<std::string>& frames, int cmd) {
    std::vector<std::string> own;
    const std::string prefix = Hex({0x57, cmd});
    for (const std::string& frame : frames)
        if (frame.starts_with(prefix)) own.push_back(frame);
    return own;
}
bool AnyMemoryWrite(const std::vector<std::string>& frames) {
    return std::any_of(frames.begin(), frames.end(),
                       [](const std::string& f) { return f.starts_with("57 FF 00"); });
}

TEST_F(CliAlignReceiverTest, SqlKeysWithTheAutoRecordsOncePerPointAndBandwidth) {
    StartRadio(5);
    WritePlan();
    const dptest::ProcessResult run = Align({"sql", "--band", "450M R"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const dp::ParamFileContents radio = Saved();
    const std::vector<std::string> frames = dptest::TracedFrames(Trace());
    std::vector<std::string> expected;
    const std::string query = Hex({0x57, 0x42, 0x21, 0x00});
    for (int p = 0; p < 5; ++p) {
        const auto offset = static_cast<std::uint16_t>(0x75C + 4 * p);
        for (int bandwidth : {0xFF, 0x00}) {  // narrow first: the radio is left on wide
            expected.push_back(FreqFrame(0x42, radio.freqBlock, offset));
            expected.push_back(Hex({0x57, 0x42, 0x0E, 0x01, 0x01}));  // the right side
            expected.push_back(Hex({0x57, 0x42, 0x0F, 0x01, bandwidth}));
            expected.push_back(Hex({0x57, 0x42, 0xFD, 0x01, 0x00}));
            expected.insert(expected.end(), 2 * 3, query);  // two fields, three readings each
            expected.push_back(Hex({0x57, 0x42, 0xFD, 0x01, 0xFF}));
        }
    }
    EXPECT_EQ(FramesOfMode(frames, 0x42), expected);
    EXPECT_FALSE(AnyMemoryWrite(frames));  // without --write nothing is stored

    // The generator is on only while the radio is in the test mode: off after every end record.
    bool on = false;
    bool keyed = false;
    int offs = 0;
    for (const std::string& line : TraceLines()) {
        if (line.starts_with("scpi < OUTP ON")) {
            EXPECT_TRUE(keyed || line.empty()) << "on before the test start";
            on = true;
        } else if (line.starts_with("scpi < OUTP OFF")) {
            on = false;
            ++offs;
        } else if (line.starts_with(Hex({0x57, 0x42, 0xFD, 0x01, 0x00}))) {
            keyed = true;
        } else if (line.starts_with(Hex({0x57, 0x42, 0xFD, 0x01, 0xFF}))) {
            keyed = false;
        } else if (line.starts_with(Hex({0x57, 0x42, 0x00, 0x04}))) {
            EXPECT_FALSE(on) << "the generator still on at the next point";
        }
    }
    EXPECT_FALSE(on);
    EXPECT_GE(offs, 10);
}

TEST_F(CliAlignReceiverTest, RxTuningKeysWithTheTestRecordsAndTriesValuesLive) {
    StartRadio(11);
    WritePlan(64);
    const dptest::ProcessResult run =
        Align({"rx-tuning", "--band", "AM", "--results", (dir / "results.csv").string()});
    ASSERT_LE(run.exitCode, 1) << run.err;  // 1: a point flagged
    const Json result = Json::parse(run.out);
    ASSERT_EQ(result["results"].size(), 3u);
    const dp::ParamFileContents radio = Saved();
    const std::vector<std::string> frames = FramesOfMode(dptest::TracedFrames(Trace()), 0x41);
    std::size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        const auto offset = static_cast<std::uint16_t>(0x21C + 4 * p);
        const Json& row = result["results"][p];
        ASSERT_LT(at + 4, frames.size());
        EXPECT_EQ(frames[at++], FreqFrame(0x41, radio.freqBlock, offset));
        EXPECT_EQ(frames[at++], Hex({0x57, 0x41, 0x0E, 0x01, 0x00}));
        EXPECT_TRUE(frames[at++].starts_with(Hex({0x57, 0x41, 0x20, 0x02})));
        EXPECT_EQ(frames[at++], Hex({0x57, 0x41, 0xFD, 0x01, 0x00}));
        // Each further value goes out live with the value record, inside 0..0x3FF.
        int values = 1;
        for (; at < frames.size() && frames[at].starts_with(Hex({0x57, 0x41, 0x20, 0x02})); ++at) {
            const int lo = std::stoi(frames[at].substr(12, 2), nullptr, 16);
            const int hi = std::stoi(frames[at].substr(15, 2), nullptr, 16);
            EXPECT_LE(lo | hi << 8, 0x3FF);
            ++values;
        }
        EXPECT_LE(values, row["readings"].get<int>());  // a value is read at least once
        EXPECT_LE(row["readings"].get<int>(), 16);
        ASSERT_LT(at, frames.size());
        EXPECT_EQ(frames[at++], Hex({0x57, 0x41, 0xFD, 0x01, 0xFF}));
    }
    EXPECT_EQ(at, frames.size());
    // Without --write the radio keeps its values.
    dp::ParamFileContents before;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    EXPECT_EQ(Word(radio.image, 0xF726), Word(before.image, 0xF726));
}

struct FaultCase {
    const char* name;
    std::vector<std::string> radiosim;
    const char* what;  // the error line names this
};
using dptest::PrintTo;

class Faults : public CliAlignReceiverTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndTheTestModeSwitchTheGeneratorOffAndWriteNothing) {
    StartRadio(3, GetParam().radiosim);
    WritePlan(64);
    const dptest::ProcessResult run = Align({"receiver", "--write"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().what), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was written to the radio"), std::string::npos) << run.err;
    // The cause is the failed record's own, never the status of the records after it.
    EXPECT_EQ(run.err.find(": ok"), std::string::npos) << run.err;
    const Json result = Json::parse(run.out);
    EXPECT_FALSE(result["finished"]);
    EXPECT_FALSE(result["written_to_radio"]);
    sim->Stop();

    const std::vector<std::string> frames = dptest::TracedFrames(Trace());
    EXPECT_FALSE(AnyMemoryWrite(frames));
    // The last test-mode record sent is an end record.
    std::string lastMode;
    for (const std::string& frame : frames)
        if (frame.starts_with("57 41") || frame.starts_with("57 42")) lastMode = frame;
    ASSERT_FALSE(lastMode.empty());
    EXPECT_TRUE(lastMode.ends_with("FD 01 FF")) << lastMode;
    // And the last output command the generator got switched it off.
    std::string lastOutput;
    for (const std::string& line : TraceLines())
        if (line.starts_with("scpi < OUTP")) lastOutput = line;
    EXPECT_EQ(lastOutput, "scpi < OUTP OFF");
    const std::vector<Json> records = dptest::RecordsIn(kCli, Records());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front()["outcome"], "align_failed");
    EXPECT_EQ(records.front()["error"], result["error"]);
    EXPECT_EQ(records.front()["rows"].size(), result["results"].size());
}

// --require-records where no record can be made: refused before the radio or an instrument is
// touched.
TEST_F(CliAlignReceiverTest, RequireRecordsWithoutARecordsDatabaseLeavesTheRadioAlone) {
    StartRadio(4);
    WritePlan();
    std::ofstream(dir / "not-a-folder") << "x";
    const dptest::ProcessResult run = dptest::RunWithRecords(
        kCli, dir / "not-a-folder" / "records.sqlite",
        {"align", "sql", "--port", Port(), "--plan", (dir / "plan.json").string(), "--serial",
         "SN-4", "--require-records"},
        std::chrono::milliseconds(60000));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("no record can be made"), std::string::npos) << run.err;
    sim->Stop();
    EXPECT_TRUE(dptest::TracedFrames(Trace()).empty());
    for (const std::string& line : TraceLines()) EXPECT_FALSE(line.starts_with("scpi")) << line;
}

INSTANTIATE_TEST_SUITE_P(
    CliAlignReceiver, Faults,
    testing::Values(
        // The test set stops answering in the middle of Rx Tuning.
        FaultCase{"silent_test_set", {"--test-set-faults", "stop-after=60"}, "no reply"},
        // A setting the generator refuses (its error queue).
        FaultCase{"instrument_error", {"--test-set-faults", "error-at=40"}, "error"},
        // The radio goes silent after the window's read and some of the alignment.
        FaultCase{"radio_stops", {"--stop-after", "420"}, "stopped"},
        // The first point's frequency record (after the read's 286 frames) goes unanswered; the
        // records behind it are acknowledged.
        FaultCase{"radio_mutes_the_frequency_record",
                  {"--mute-at", "287"},
                  "Test (frequency record) failed at Rx Tuning AM point 1: communication error"}),
    dptest::CaseName{});

// The generator's connection drops while its output is on: the output is switched off over a
// new connection; where that fails too, the last line and the JSON say it may still be on.
TEST_F(CliAlignReceiverTest, GeneratorConnectionDroppingMidRunLeavesTheOutputOffOrSaysWhere) {
    StartRadio(6);
    for (const bool comesBack : {true, false}) {
        std::mutex mutex;
        bool switching = false;
        bool on = false;
        int since = 0;
        std::string level = "-130.00";
        dptest::ScriptedScpiServer generator(
            [&](const std::string& line) -> std::optional<std::string> {
                const std::lock_guard lock(mutex);
                if (on && (since++ == 0 || !comesBack)) return dptest::ScriptedScpiServer::kHangUp;
                if (line == "*IDN?") return "TEST,GENERATOR,1,1.0";
                if (line == "OUTP ON") switching = true;
                if (line.starts_with("POW ")) level = line.substr(4);
                if (line == "POW?") return level;
                if (line == "SYST:ERR?") {
                    on = on || switching;
                    return "+0,\"No error\"";
                }
                return std::nullopt;
            });
        std::ofstream(dir / "plan.json")
            << R"({"instruments": {"generator": {"url": ")" << generator.Url()
            << R"(", "max_dbm": -20}}, "sql": {"levels_dbm": {"default": {"W SQL1": -122}},
                  "settle_ms": 5, "readings": 1, "interval_ms": 5}})";
        const dptest::ProcessResult run = Align({"sql", "--band", "150M L"});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        const Json result = Json::parse(run.out);
        const std::vector<std::string> lines = dptest::Lines(run.err);
        ASSERT_FALSE(lines.empty());
        const std::vector<std::string> received = generator.Received();
        EXPECT_EQ(received.back(), "OUTP OFF");
        if (comesBack) {
            EXPECT_FALSE(result.contains("generator_may_be_on")) << run.out;
            EXPECT_EQ(lines.back().find("may still be on"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(result["generator_may_be_on"], generator.Url()) << run.out;
            EXPECT_NE(lines.back().find("RF output may still be on at " + generator.Url()),
                      std::string::npos)
                << run.err;
        }
    }
    // The radio's test mode was ended both times.
    std::string lastMode;
    for (const std::string& frame : dptest::TracedFrames(Trace()))
        if (frame.starts_with("57 42")) lastMode = frame;
    EXPECT_TRUE(lastMode.ends_with("FD 01 FF")) << lastMode;
}

TEST_F(CliAlignReceiverTest, LevelAboveTheGeneratorsMaximumIsRefusedBeforeAnythingIsSent) {
    StartRadio(2);
    const std::string plan = (dir / "plan.json").string();
    std::ofstream(plan) << R"({"instruments": {"generator": {"url": ")" << url
                        << R"(", "max_dbm": -30}},
        "rssi": {"levels_dbm": {"default": {"RSSI1": -120, "RSSI9": -25}}}})";
    const dptest::ProcessResult run = Align({"rssi"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("rssi.levels_dbm.default.RSSI9: -25 dBm is above the generator's "
                           "max_dbm (-30)"),
              std::string::npos)
        << run.err;
    sim->Stop();
    EXPECT_TRUE(dptest::TracedFrames(Trace()).empty());
    for (const std::string& line : TraceLines()) EXPECT_FALSE(line.starts_with("scpi")) << line;
}

// No signal worth the name at any value (here a level far under the receiver's noise): every
// point is flagged weak and keeps the value it had.
TEST_F(CliAlignReceiverTest, WeakPointsKeepTheirValues) {
    StartRadio(6);
    const std::string plan = (dir / "plan.json").string();
    std::ofstream(plan) << R"({"instruments": {"generator": {"url": ")" << url
                        << R"("}, "audio": {"url": ")" << url << R"("}},
        "rx_tuning": {"level_dbm": -139, "settle_ms": 1, "min_sinad_db": 12}})";
    const dptest::ProcessResult run =
        Align({"rx-tuning", "--band", "150M R", "--out", (dir / "out.dat").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;  // flagged
    const Json result = Json::parse(run.out);
    ASSERT_EQ(result["results"].size(), 6u);
    for (const Json& row : result["results"]) {
        EXPECT_EQ(row["flag"], "weak");
        EXPECT_EQ(row["new"], row["old"]);
    }
    dp::ParamFileContents before;
    dp::ParamFileContents out;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    ASSERT_TRUE(dp::ReadParamFile(dir / "out.dat", out).ok);
    for (std::uint32_t a = 0xFC24; a < 0xFC30; ++a) EXPECT_EQ(out.image[a], before.image[a]) << a;
}

// A termination signal in the middle of a run: the run stops through its guards, the mode is
// ended, the generator switched off, what was found saved, nothing written to the radio.
TEST_F(CliAlignReceiverTest, ATerminationSignalLetsTheRadioAndTheGeneratorGo) {
    StartRadio(9);
    const std::string plan = (dir / "plan.json").string();
    std::ofstream(plan) << R"({"instruments": {"generator": {"url": ")" << url << R"("}},
        "sql": {"levels_dbm": {"default": {"W SQL1": -122, "N SQL1": -121}},
                "settle_ms": 200, "readings": 3, "interval_ms": 100}})";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string outFile = (dir / "out.dat").string();
    const std::string backups = (dir / "backups").string();
    const std::string records = "sqlite:" + Records().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("DEBUGPARAM_RECORDS", records.c_str(), 1);
        ::unsetenv("DEBUGPARAM_RECORDS_OUTBOX");
        ::execl(kCli.c_str(), kCli.c_str(), "align", "sql", "--port", Port().c_str(), "--plan",
                plan.c_str(), "--write", "--out", outFile.c_str(), "--backup-dir", backups.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // Once the first field is found, the radio is keyed and the generator on for the next.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.find("SQL 30M point 1") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_NE(output.find("SQL 30M point 1"), std::string::npos) << output;
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 2)) << status;
    EXPECT_TRUE(fs::exists(outFile));  // what was found is kept
    sim->Stop();
    const std::vector<Json> kept = dptest::RecordsIn(kCli, Records());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()["command"], "align sql");
    EXPECT_EQ(kept.front()["outcome"], "stopped");

    const std::vector<std::string> frames = dptest::TracedFrames(Trace());
    EXPECT_FALSE(AnyMemoryWrite(frames));
    const std::vector<std::string> own = FramesOfMode(frames, 0x42);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), "57 42 FD 01 FF");
    std::string lastOutput;
    for (const std::string& line : TraceLines())
        if (line.starts_with("scpi < OUTP")) lastOutput = line;
    EXPECT_EQ(lastOutput, "scpi < OUTP OFF");
}

}  // namespace
