// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli align tx-mod|tone-mod|signal-mod|rx-test against radiosim's test set, both real
// binaries as processes: every value written meets its target by the unit's own modulation
// model (the test set's, with the same seed), only the table's fields reach the radio, the radio
// leaves its test mode and both generators end off, and a failing instrument writes nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "sim/ModulationModel.h"
#include "tests/support/CaseName.h"
#include "tests/support/CliRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Drives the built command-line tool against a simulated radio whose test set serves as both
// signal generator and audio meter, then judges the result from three sides: the JSON on stdout,
// the saved radio memory and the trace of the traffic. A test starts the simulator, writes a plan
// holding the URL it printed, runs the tool, and stops the simulator before it reads the saved
// memory. ModelValue then recomputes each reported value from the stored bytes with a model built
// from the same seed, so the seed given to StartRadio and the one given to ModelValue have to
// agree. The stimulus constants in ModelValue also have to agree with the plan text in WritePlan.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
const std::string kDefaultDat = std::string(DP_BIN_DIR) + "/Default.dat";

// The reading that ended a search carried the meters' noise (about 0.3 %) and their residual:
// the unit's exact value may lie this much further from the target than the tolerance.
constexpr double kNoiseMargin = 0.01;

// The helpers depend on each other's order: StartRadio sets the URL that WritePlan puts in the
// plan, Align reads that plan, and Saved ends the simulator, so it comes after the last Align of a
// test.
class CliAlignModulationTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing binary shows up as its
    // own message and not as a puzzling process error later.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty()) << "no temporary folder";
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        ASSERT_TRUE(fs::exists(kRadiosim)) << kRadiosim << " has not been built";
    }

    // Extra options go in front of the common ones. The URL is known only once the process has
    // printed it, which is why this has to run before a plan is written.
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

    // The four sections as a station's plan has them, with settling just above the model's
    // 100 ms; `txModBands` is spliced into the tx_mod section's targets (band entries).
    void WritePlan(const std::string& txModBands = "") {
        // One test set plays both instruments, so both URLs are the same. The extra text lands
        // right behind the closing brace of "default", so it has to begin with a comma, as in ,
        // "30M": { ... }; an empty string leaves the defaults alone. The input levels here (100
        // mV, 10 mV, 100 mV) and the -47 dBm, 3.0 kHz and 1000 Hz of rx_test are repeated as
        // constants in ModelValue: change both together.
        std::ofstream(dir / "plan.json") << R"({ "instruments": {
            "generator": { "url": ")" << url
                                         << R"(", "max_dbm": -20 },
            "audio": { "url": ")" << url << R"(" } },
          "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0, "MIC": 3.0, "Limit": 4.6 })"
                                         << txModBands << R"( },
                      "mod_input": { "hz": 1000, "mv": 100 }, "mic_input": { "hz": 1000, "mv": 10 },
                      "limit_input": { "hz": 1000, "mv": 100 },
                      "tolerance_pct": 2.0, "max_readings": 10, "settle_ms": 110 },
          "tone_mod": { "deviation_khz": { "default": { "67.0": 0.75, "91.5": 0.75, "154.1": 0.75,
                                                        "192.8": 0.75, "254.1": 0.75, "DCS": 0.75 } },
                        "tolerance_pct": 3.0, "max_readings": 10, "settle_ms": 110 },
          "signal_mod": { "deviation_khz": { "default": { "DTMF": 3.0, "1750": 3.0 } },
                          "tolerance_pct": 3.0, "max_readings": 10, "settle_ms": 110 },
          "rx_test": { "level_dbm": -47, "deviation_khz": 3.0, "tone_hz": 1000,
                       "af_mv": { "default": { "DISC": 300, "AUDIO": 1000 } },
                       "tolerance_pct": 3.0, "max_readings": 10, "settle_ms": 110 } })";
    }

    dptest::ProcessResult Align(std::vector<std::string> args) {
        // Callers pass the subcommand as their first argument, because only "align" is put in
        // front of it. The --json at the end is what lets them parse stdout.
        args.insert(args.begin(), {"align"});
        args.insert(args.end(), {"--port", Port(), "--plan", (dir / "plan.json").string(),
                                 "--backup-dir", (dir / "backups").string(), "--json"});
        // The records database lies in the test's own folder, so runs of different tests don't
        // share records.
        return dptest::RunWithRecords(kCli, dir / "records.sqlite", args,
                                      std::chrono::milliseconds(120000));
    }

    // The simulator has to end first, since its exit status is checked here and the file named by
    // --save is read right after. The radio is gone afterwards.
    dp::ParamFileContents Saved() {
        EXPECT_EQ(sim->Stop(), 0);
        dp::ParamFileContents contents;
        EXPECT_TRUE(dp::ReadParamFile(dir / "saved.dat", contents).ok);
        return contents;
    }
    // The file is read afresh on every call, so the lines are those present at that moment; the
    // tests ask after the simulator has ended.
    std::vector<std::string> TraceLines() {
        std::ifstream file(Trace());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    // The last line the test set got that starts with `prefix`.
    std::string LastScpi(const std::string& prefix) {
        // The match is anchored at the start of the line, so "OUTP" finds the RF output's commands
        // and not those of "AUD:OUTP". The returned line keeps its "scpi < " in front, and is
        // empty when nothing matched.
        std::string last;
        for (const std::string& line : TraceLines())
            if (line.starts_with("scpi < " + prefix)) last = line;
        return last;
    }
    // The last test-mode frame of mode `cmd` (as two hex digits) sent to the radio.
    std::string LastModeFrame(const std::string& cmd) {
        // With no frame of that mode the result is empty, and the ends_with checks on it then fail
        // instead of passing unnoticed.
        std::string last;
        for (const std::string& frame : dptest::TracedFrames(Trace()))
            if (frame.starts_with("57 " + cmd)) last = frame;
        return last;
    }

    dptest::TempDir dir;
    // Declared after the folder and therefore destroyed before it: the simulator's trace and link
    // lie in there.
    std::unique_ptr<dptest::RadiosimProcess> sim;
    std::string url;
};

// Callers add up addresses in 32 bits, and the cast brings them back to the 16 bits ReadLE is
// given. The width is in bytes: 1 for single-byte fields, 2 for words.
std::uint32_t Value(const dp::ImageBuffer& image, std::uint32_t address, int width) {
    return dp::ReadLE(image, static_cast<std::uint16_t>(address), width);
}

// What the unit's model says of a row's value as the radio now holds it, in the row's unit.
double ModelValue(int seed, const std::string& table, const Json& row,
                  const dp::ParamFileContents& radio) {
    // The seed selects the unit. A seed other than the simulator's would judge the values against
    // a different radio.
    const sim::ModulationModel model(static_cast<std::uint64_t>(seed));
    // Every name other than the three compared here ends up as Rx Test, so a new table needs its
    // own branch.
    const dp::TableId id = table == "Tx Mod"       ? dp::TableId::TxMod
                           : table == "Tone Mod"   ? dp::TableId::ToneMod
                           : table == "Signal Mod" ? dp::TableId::SignalMod
                                                   : dp::TableId::RxTest;
    const dp::BandTable& geometry = dp::CalibTable(id);
    // The search has no bound of its own: the row's band has to be one of this table's names.
    int band = 0;
    while (row["band"] != geometry.bands[static_cast<std::size_t>(band)].name) ++band;
    // Rows count points from 1, the tables from 0. For Tx Mod's 30M band, which starts at 0xF800
    // with 8 bytes an entry, point 2 becomes index 1 and entry 0xF808.
    const int point = row["point"].get<int>() - 1;
    const std::uint32_t entry = geometry.imageBases[band] + geometry.entrySize * point;
    // Frequencies lie 4 bytes apart in a block of their own, apart from the image. The result is
    // dereferenced unchecked, so the point must have a readable frequency.
    const auto frequency = *dp::ReadFreqPoint(
        radio.freqBlock, static_cast<std::uint16_t>(geometry.freqBases[band] + 4 * point));
    const std::string field = row["field"];
    const dp::ImageBuffer& image = radio.image;
    if (id == dp::TableId::TxMod) {
        // A Tx Mod entry is two single bytes followed by three 16-bit words, 8 bytes together,
        // which is the span the Tx Mod cases allow to change.
        sim::TxModSettings tx{static_cast<int>(Value(image, entry, 1)),
                              static_cast<int>(Value(image, entry + 1, 1)),
                              static_cast<int>(Value(image, entry + 2, 2)),
                              static_cast<int>(Value(image, entry + 4, 2)),
                              static_cast<int>(Value(image, entry + 6, 2))};
        // Limit is judged with the stored limiter in force and 0.1 V on the microphone route, the
        // plan's 100 mV limit_input. The model answers in Hz, hence the division to kHz.
        if (field == "Limit")
            return model.VoiceDeviationHz(frequency, tx, sim::AudioRoute::Mic, 0.1, 1000) / 1e3;
        // With the limiter wide open the deviation depends on the gain settings alone; the stored
        // limit could otherwise cap it and hide a wrong gain.
        tx.limit = 0x3FFF;  // as they were measured
        // 0.1 V and 0.01 V are the plan's 100 mV for mod_input and 10 mV for mic_input.
        return model.VoiceDeviationHz(frequency, tx,
                                      field == "MOD" ? sim::AudioRoute::Mod : sim::AudioRoute::Mic,
                                      field == "MOD" ? 0.1 : 0.01, 1000) /
               1e3;
    }
    if (id == dp::TableId::ToneMod) {
        // The order of this list is the order of the words in the entry, as the index serves both
        // the model and the address: "192.8" has index 3 and is read at entry + 6, "DCS" has index
        // 5 and is read at entry + 10.
        const std::vector<std::string> tones{"67.0", "91.5", "154.1", "192.8", "254.1", "DCS"};
        const int tone =
            static_cast<int>(std::find(tones.begin(), tones.end(), field) - tones.begin());
        return model.ToneDeviationHz(frequency, tone,
                                     static_cast<int>(Value(image, entry + 2 * tone, 2))) /
               1e3;
    }
    if (id == dp::TableId::SignalMod) {
        // The DTMF deviation also depends on the code held in the radio's frequency block, so the
        // model is given that byte along with the setting at 0xE.
        if (field == "DTMF")
            return model.DtmfDeviationHz(frequency, radio.freqBlock[dp::kDtmfCode],
                                         static_cast<int>(Value(image, entry + 0xE, 1))) /
                   1e3;
        // The remaining field, "1750", is the single byte right behind the DTMF one.
        return model.BurstDeviationHz(frequency, static_cast<int>(Value(image, entry + 0xF, 1))) /
               1e3;
    }
    // Two bytes and two words, the 6 bytes that the Rx Test cases let change.
    const sim::RxTestSettings rx{
        static_cast<int>(Value(image, entry, 1)), static_cast<int>(Value(image, entry + 1, 1)),
        static_cast<int>(Value(image, entry + 2, 2)), static_cast<int>(Value(image, entry + 4, 2))};
    // 3000 Hz deviation, a 1000 Hz tone and -47 dBm repeat the plan's rx_test section. The model
    // gives volts, and the row's target is in mV.
    return model.RxAfVolts(frequency, rx,
                           field == "DISC" ? sim::AfInput::Disc : sim::AfInput::Speaker, 3000, 1000,
                           -47) *
           1e3;
}

// One run of one table on one unit. The mode and end bytes are compared as text with the traced
// frames, so they are written as upper-case hex with single spaces.
struct TableCase {
    const char* name;
    const char* what;
    std::vector<std::string> bands;
    std::string table;
    std::string mode;          // the test mode's cmd, as hex
    std::string end;           // its end record's last three bytes
    std::uint32_t spanOffset;  // the bytes of each entry the table's alignment finds
    std::uint32_t spanWidth;
    int seed;
};
using dptest::PrintTo;

class EveryTable : public CliAlignModulationTest, public testing::WithParamInterface<TableCase> {};

// Each table on a unit of its own: every value written meets its target by the unit's model,
// and nothing else of the radio's memory changes.
TEST_P(EveryTable, WritesValuesThatMeetTheirTargetsAndNothingElse) {
    const TableCase& c = GetParam();
    StartRadio(c.seed);
    WritePlan();
    // The subcommand goes first, since Align only puts "align" before it. Each band then adds a
    // --band option of its own.
    std::vector<std::string> args{c.what, "--write", "--out", (dir / "out.dat").string()};
    for (const std::string& band : c.bands) args.insert(args.end(), {"--band", band});
    const dptest::ProcessResult run = Align(args);
    // Status 0 also means that no value was flagged; a run with flags ends with 1.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json result = Json::parse(run.out);
    EXPECT_TRUE(result["finished"]);
    EXPECT_TRUE(result["written_to_radio"]);
    const dp::ParamFileContents radio = Saved();

    // Without this an empty result would pass, as the loop below would check nothing.
    ASSERT_FALSE(result["results"].empty());
    for (const Json& row : result["results"]) {
        EXPECT_EQ(row["flag"], nullptr) << row.dump();
        // A row carries its target either in kHz or in mV, and ModelValue answers in the same
        // unit.
        const double target = row.contains("target_khz") ? row["target_khz"].get<double>()
                                                         : row["target_mv"].get<double>();
        // For a 3.0 kHz target with 2 % tolerance this allows 3.0 * (0.02 + 0.01) = 0.09 kHz
        // either way; for 1000 mV with 3 % it is 40 mV.
        const double allowed = target * (row["tolerance_pct"].get<double>() / 100 + kNoiseMargin);
        EXPECT_NEAR(ModelValue(c.seed, c.table, row, radio), target, allowed) << row.dump();
    }

    // Only the table's found fields of the selected bands differ from what the radio held.
    dp::ParamFileContents before;
    // Default.dat is the image the simulator was started with, so it stands for the radio's memory
    // before the run.
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    const dp::BandTable& geometry =
        dp::CalibTable(result["table"] == "Tx Mod"       ? dp::TableId::TxMod
                       : result["table"] == "Tone Mod"   ? dp::TableId::ToneMod
                       : result["table"] == "Signal Mod" ? dp::TableId::SignalMod
                                                         : dp::TableId::RxTest);
    // One flag for each 16-bit address, set where the alignment may write.
    std::vector<bool> found(0x10000, false);
    for (std::size_t band = 0; band < geometry.bands.size(); ++band) {
        // Bands that weren't asked for stay unmarked, so a write to one of them counts as a stray
        // change.
        if (std::find(c.bands.begin(), c.bands.end(), geometry.bands[band].name) == c.bands.end())
            continue;
        // Only the span inside each entry is marked. Signal Mod, for instance, may touch bytes 0xE
        // and 0xF, while the rest of its entry has to stay as it was.
        for (int point = 0; point < geometry.counts[band]; ++point)
            for (std::uint32_t b = 0; b < c.spanWidth; ++b)
                found[geometry.imageBases[band] + geometry.entrySize * point + c.spanOffset + b] =
                    true;
    }
    int changed = 0;
    for (std::uint32_t a = 0xF400; a < 0xFCF0; ++a) {
        if (!found[a]) {
            EXPECT_EQ(radio.image[a], before.image[a]) << "byte 0x" << std::hex << a;
        } else {
            // A value found may equal the stored one, so a single unchanged byte is no error;
            // changes are only counted.
            changed += radio.image[a] != before.image[a];
        }
    }
    // At least one change is required, or a run that wrote nothing could pass the comparison
    // above.
    EXPECT_GT(changed, 0);

    // The radio out of its test mode, both generators off.
    EXPECT_TRUE(LastModeFrame(c.mode).ends_with(c.end)) << LastModeFrame(c.mode);
    // Outputs may switch on and off many times in a run, so only the last command of each counts.
    EXPECT_EQ(LastScpi("AUD:OUTP"), "scpi < AUD:OUTP OFF");
    EXPECT_EQ(LastScpi("OUTP"), "scpi < OUTP OFF");
}

// Three units for each table, with seeds 1 to 12 each used once. The transmit tables share mode 20
// and its end record, while Rx Test has mode 30 and another one. The two numbers before the seed
// are the offset and width of the bytes that may change.
INSTANTIATE_TEST_SUITE_P(
    CliAlignModulation, EveryTable,
    testing::Values(
        TableCase{"tx_mod_seed_1", "tx-mod", {"50M"}, "Tx Mod", "20", "FE 01 FF", 0, 8, 1},
        TableCase{"tx_mod_seed_5", "tx-mod", {"250M"}, "Tx Mod", "20", "FE 01 FF", 0, 8, 5},
        TableCase{"tx_mod_seed_9", "tx-mod", {"30M"}, "Tx Mod", "20", "FE 01 FF", 0, 8, 9},
        TableCase{"tone_mod_seed_2", "tone-mod", {"66M"}, "Tone Mod", "20", "FE 01 FF", 0, 12, 2},
        TableCase{"tone_mod_seed_6", "tone-mod", {"30M"}, "Tone Mod", "20", "FE 01 FF", 0, 12, 6},
        TableCase{"tone_mod_seed_11", "tone-mod", {"50M"}, "Tone Mod", "20", "FE 01 FF", 0, 12, 11},
        TableCase{
            "signal_mod_seed_3", "signal-mod", {"66M"}, "Signal Mod", "20", "FE 01 FF", 0xE, 2, 3},
        TableCase{
            "signal_mod_seed_7", "signal-mod", {"150M"}, "Signal Mod", "20", "FE 01 FF", 0xE, 2, 7},
        TableCase{"signal_mod_seed_12",
                  "signal-mod",
                  {"30M"},
                  "Signal Mod",
                  "20",
                  "FE 01 FF",
                  0xE,
                  2,
                  12},
        TableCase{
            "rx_test_seed_4", "rx-test", {"150M", "850M"}, "Rx Test", "30", "FD 01 FF", 0, 6, 4},
        TableCase{
            "rx_test_seed_8", "rx-test", {"AM", "450M"}, "Rx Test", "30", "FD 01 FF", 0, 6, 8},
        TableCase{
            "rx_test_seed_10", "rx-test", {"30M", "250M"}, "Rx Test", "30", "FD 01 FF", 0, 6, 10}),
    dptest::CaseName{});

// A target beyond the fine value's reach at the stored gain code moves the code; one beyond
// every code's reach is flagged "range", keeps the radio's old value in what --write stores, and
// the command ends with exit status 1.
TEST_F(CliAlignModulationTest, GainCodesStepAndUnreachableTargetsAreFlagged) {
    StartRadio(13);
    // The 30M entry names no MIC target, yet MIC rows are still expected below: that field takes
    // its 3.0 from "default".
    WritePlan(R"(, "30M": { "MOD": 5.5, "Limit": 20.0 })");
    const dptest::ProcessResult run =
        Align({"tx-mod", "--band", "30M", "--write", "--out", (dir / "out.dat").string()});
    // A flagged value makes the status 1 but doesn't stop the run: it still finishes and writes.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Json result = Json::parse(run.out);
    EXPECT_TRUE(result["finished"]);
    EXPECT_TRUE(result["written_to_radio"]);
    dp::ParamFileContents out;
    ASSERT_TRUE(dp::ReadParamFile(dir / "out.dat", out).ok);
    int rows = 0;
    for (const Json& row : result["results"]) {
        ++rows;
        if (row["field"] == "MOD") {
            EXPECT_EQ(row["flag"], nullptr) << row.dump();
            EXPECT_GT(row["new_gain"].get<int>(), row["old_gain"].get<int>()) << row.dump();
            // Judged from the --out file here; the comparison further down ties the radio's bytes
            // to it. The margin is 5.5 * 0.03 = 0.165 kHz.
            EXPECT_NEAR(ModelValue(13, "Tx Mod", row, out), 5.5, 5.5 * (0.02 + kNoiseMargin));
        } else if (row["field"] == "Limit") {
            EXPECT_EQ(row["flag"], "range") << row.dump();
            EXPECT_EQ(row["new"], "0x3FFF");  // as near as the limiter gets
        } else {
            EXPECT_EQ(row["flag"], nullptr) << row.dump();
        }
    }
    // Three points with three fields each. The count makes sure that the branches above really saw
    // every row.
    EXPECT_EQ(rows, 9);
    // Limit at each of the three points.
    EXPECT_EQ(result["summary"]["flags"]["range"], 3);
    // The radio got the values found, and its own where none was.
    const dp::ParamFileContents radio = Saved();
    dp::ParamFileContents before;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    for (int point = 0; point < 3; ++point) {
        // The band's entries start at 0xF800, 0xF808 and 0xF810.
        const std::uint16_t entry = static_cast<std::uint16_t>(0xF800 + 8 * point);
        // The word at + 6 is the limiter's. The result row reports the 0x3FFF the search ended on,
        // but the radio has to keep the word it held before.
        EXPECT_EQ(Value(radio.image, entry + 6, 2), Value(before.image, entry + 6, 2)) << point;
        EXPECT_EQ(Value(radio.image, entry + 4, 2), Value(out.image, entry + 4, 2)) << point;
        EXPECT_EQ(Value(radio.image, entry + 1, 1), Value(out.image, entry + 1, 1)) << point;
    }
    EXPECT_EQ(LastScpi("AUD:OUTP"), "scpi < AUD:OUTP OFF");
}

// Nothing to read at any setting (here a tone far too weak to deviate the carrier, as with the
// generator's cable off the MOD input): every value is flagged and keeps its stored setting.
TEST_F(CliAlignModulationTest, NoSignalAtAnySettingKeepsTheStoredValues) {
    StartRadio(14);
    // This plan is written by hand because it needs an input of 0.001 mV and a target for MOD
    // only. No RF generator is named, as this run needs just the audio instrument.
    std::ofstream(dir / "plan.json")
        << R"({ "instruments": { "audio": { "url": ")" << url << R"(" } },
        "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0 } },
                    "mod_input": { "hz": 1000, "mv": 0.001 }, "settle_ms": 110 } })";
    const dptest::ProcessResult run =
        Align({"tx-mod", "--band", "50M", "--out", (dir / "out.dat").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Json result = Json::parse(run.out);
    // One field at three points.
    ASSERT_EQ(result["results"].size(), 3u);
    for (const Json& row : result["results"]) {
        EXPECT_EQ(row["flag"], "no-reading") << row.dump();
        EXPECT_EQ(row["new"], row["old"]);
        EXPECT_EQ(row["new_gain"], row["old_gain"]);
    }
    dp::ParamFileContents before;
    dp::ParamFileContents out;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    ASSERT_TRUE(dp::ReadParamFile(dir / "out.dat", out).ok);
    // The whole image is compared, so a changed byte outside the flagged rows would show as well.
    EXPECT_TRUE(out.image == before.image);
    // Called for its side effect: it ends the simulator before the trace is read. The contents are
    // dropped, as the run had no --write.
    Saved();
    EXPECT_EQ(LastScpi("AUD:OUTP"), "scpi < AUD:OUTP OFF");
}

// The command to run, the simulator options that make the test set fail, and the end record
// expected in the trace.
struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> radiosim;
    std::string mode;
    std::string end;
};

class ModulationFaults : public CliAlignModulationTest,
                         public testing::WithParamInterface<FaultCase> {};

// An instrument that stops answering or refuses a setting ends the run with its one-line error:
// the radio out of its test mode, both generators off, nothing written to the radio.
TEST_P(ModulationFaults, EndInTheOneLineErrorWithNothingWritten) {
    const FaultCase& c = GetParam();
    StartRadio(3, c.radiosim);
    WritePlan();
    // The parameter is const, so --write goes into a copy. The run has to ask for writing, or
    // finding nothing written would prove little.
    std::vector<std::string> args = c.args;
    args.push_back("--write");
    const dptest::ProcessResult run = Align(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // A failed run with status 2 still prints its JSON, now with the error text in it.
    const Json result = Json::parse(run.out);
    const std::string error = result["error"];
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("nothing was written to the radio"), std::string::npos) << error;
    EXPECT_FALSE(result["written_to_radio"]);
    const dp::ParamFileContents radio = Saved();
    dp::ParamFileContents before;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, before).ok);
    // The same range as in the table test, 0xF400 up to but not including 0xFCF0.
    EXPECT_TRUE(std::equal(radio.image.begin() + 0xF400, radio.image.begin() + 0xFCF0,
                           before.image.begin() + 0xF400));
    // The comparison above can't see a write that stores the bytes already there, so the trace is
    // searched for write frames too.
    for (const std::string& frame : dptest::TracedFrames(Trace()))
        EXPECT_FALSE(frame.starts_with("57 FF 00")) << frame;
    EXPECT_TRUE(LastModeFrame(c.mode).ends_with(c.end)) << LastModeFrame(c.mode);
    // The trace shows what the test set received, so the off commands have to be sent even when it
    // no longer answers.
    EXPECT_EQ(LastScpi("AUD:OUTP"), "scpi < AUD:OUTP OFF");
    EXPECT_EQ(LastScpi("OUTP"), "scpi < OUTP OFF");
}

// A test set falling silent is tried in both a transmit and a receive alignment, a refused setting
// in tone-mod. The Rx Test case names no band.
INSTANTIATE_TEST_SUITE_P(CliAlignModulation, ModulationFaults,
                         testing::Values(FaultCase{"silent_during_tx_mod",
                                                   {"tx-mod", "--band", "50M"},
                                                   {"--test-set-faults", "stop-after=30"},
                                                   "20",
                                                   "FE 01 FF"},
                                         FaultCase{"refusing_during_tone_mod",
                                                   {"tone-mod", "--band", "150M"},
                                                   {"--test-set-faults", "error-at=5"},
                                                   "20",
                                                   "FE 01 FF"},
                                         FaultCase{"silent_during_rx_test",
                                                   {"rx-test"},
                                                   {"--test-set-faults", "stop-after=30"},
                                                   "30",
                                                   "FD 01 FF"}),
                         dptest::CaseName{});

}  // namespace
