// SPDX-License-Identifier: GPL-3.0-or-later
// The modulation alignments in-process, on the virtual radio with the simulated test set on its
// connectors: each table keys the radio with exactly its page's test records, and the one-reading
// measurement of the stored values (a verification after a write) changes nothing.
#include "align/ModulationAlignment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "align/Plan.h"
#include "data/ParamFile.h"
#include "instr/AudioGenerator.h"
#include "instr/Instrument.h"
#include "instr/ModulationMeter.h"
#include "instr/SignalGenerator.h"
#include "sim/ScpiTestSet.h"
#include "sim/TestSetModel.h"
#include "tests/support/CaseName.h"
#include "tests/support/RadioRig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The test set's front panel, line by line, at the moment each line arrives.
class InProcessTestSet : public dp::Transport {
public:
    explicit InProcessTestSet(sim::ScpiTestSet& scpi) : scpi_(scpi) {}
    const std::string& Url() const override { return url_; }
    void WriteLine(std::string_view line) override {
        scpi_.Execute(line, sim::TestSetModel::Clock::now());
    }
    std::string Query(std::string_view line, std::chrono::milliseconds) override {
        const auto reply = scpi_.Execute(line, sim::TestSetModel::Clock::now());
        if (!reply) throw dp::InstrumentError(url_ + ": no reply to " + std::string(line));
        return *reply;
    }
    void Clear() override {}

private:
    sim::ScpiTestSet& scpi_;
    std::string url_ = "tcp://127.0.0.1:5025";
};

constexpr int kSeed = 4;

class ModulationAlignmentTest : public ::testing::Test, public dptest::RadioRig {
protected:
    ModulationAlignmentTest() : testSet(kSeed), scpi(testSet, kSeed) {
        model.AttachTestSet(&testSet);
        dp::ParamFileContents defaults;
        EXPECT_TRUE(dp::ReadParamFile(std::string(DP_BIN_DIR) + "/Default.dat", defaults).ok);
        data.FreqBlock = defaults.freqBlock;
        data.ParamImage = defaults.image;
        std::string error;
        EXPECT_TRUE(dp::ParsePlan(R"({ "instruments": {
                "generator": { "url": "tcp://127.0.0.1:5025" },
                "audio": { "url": "tcp://127.0.0.1:5025" } },
              "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0 } }, "settle_ms": 110 },
              "tone_mod": { "deviation_khz": { "default": { "91.5": 0.75, "DCS": 0.75 } },
                            "settle_ms": 110 },
              "signal_mod": { "deviation_khz": { "default": { "DTMF": 3.0, "1750": 3.0 } },
                              "settle_ms": 110 },
              "rx_test": { "af_mv": { "default": { "DISC": 300, "AUDIO": 1000 } },
                           "settle_ms": 110 } })",
                                  plan, error))
            << error;
        dp::ScpiProfile profile = plan.instruments.audio->profile;
        profile.generatorFmTone = plan.instruments.generator->profile.generatorFmTone;
        instrument =
            dp::Instrument::Attach(std::make_unique<InProcessTestSet>(scpi), profile, nullptr);
        meter = std::make_unique<dp::ModulationMeter>(instrument);
        audio = std::make_unique<dp::AudioGenerator>(instrument);
        generator = std::make_unique<dp::SignalGenerator>(instrument, -20.0);
    }

    dp::AlignRun Run(dp::TableId table, const dp::ModulationSelection& selection, bool measure) {
        dp::ModulationRig rig{*meter, *audio, generator.get()};
        return measure ? dp::MeasureModulation(table, radio, rig, plan, selection, progress, stop)
                       : dp::AlignModulation(table, radio, rig, plan, selection, progress, stop);
    }
    // The frames sent to the radio, from the `from`-th on.
    std::vector<Bytes> Frames(std::size_t from = 0) const {
        return {port->writes.begin() + static_cast<std::ptrdiff_t>(from), port->writes.end()};
    }

    sim::TestSetModel testSet;
    sim::ScpiTestSet scpi;
    dp::Plan plan;
    std::shared_ptr<dp::Instrument> instrument;
    std::unique_ptr<dp::ModulationMeter> meter;
    std::unique_ptr<dp::AudioGenerator> audio;
    std::unique_ptr<dp::SignalGenerator> generator;
    dp::AlignProgress progress;
    dp::AlignStop stop;
};

Bytes Frame(std::uint8_t cmd, std::uint8_t sub, const Bytes& data) {
    Bytes frame(4 + data.size());
    frame[0] = 'W';
    frame[1] = cmd;
    frame[2] = sub;
    frame[3] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.begin() + 4);
    return frame;
}

struct KeyingCase {
    const char* name;
    dp::TableId table;
    dp::ModulationSelection selection;
    // The frames of the first point, as the page's test button and value records send them,
    // built from the image and FreqBlock of Default.dat.
    std::function<std::vector<Bytes>(const dp::CalibData&)> expected;
};
using dptest::PrintTo;

Bytes Image(const dp::CalibData& data, std::uint16_t at, int width) {
    return {data.ParamImage.begin() + at, data.ParamImage.begin() + at + width};
}
Bytes Block(const dp::CalibData& data, std::uint16_t at, int width) {
    return {data.FreqBlock.begin() + at, data.FreqBlock.begin() + at + width};
}

class Keying : public ModulationAlignmentTest, public testing::WithParamInterface<KeyingCase> {};

// One reading per value at the stored settings: the frames are the page's, byte for byte, and
// nothing in the buffers changes.
TEST_P(Keying, SendsThePagesRecordsAndMeasuringChangesNothing) {
    const KeyingCase& c = GetParam();
    const dp::CalibData before = data;
    std::vector<Bytes> expected = c.expected(before);
    const dp::AlignRun run = Run(c.table, c.selection, true);
    ASSERT_TRUE(run.finished) << run.failure;
    const std::vector<Bytes> frames = Frames();
    ASSERT_GE(frames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
    EXPECT_TRUE(data.ParamImage == before.ParamImage);
    for (const dp::AlignRow& row : run.rows) {
        EXPECT_EQ(row.readings, 1);
        EXPECT_EQ(row.oldValue, row.newValue);
        EXPECT_EQ(row.oldGain, row.newGain);
        EXPECT_GT(*row.measured, 0.0);
        EXPECT_EQ(row.flag, "");
    }
    EXPECT_TRUE(link.OutstandingStarts.empty());
    EXPECT_FALSE(audio->OutputOn());
    EXPECT_FALSE(generator->OutputOn());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Keying,
    testing::Values(
        // PTT Start of the Tx Mod page, the limit control at its highest for MOD.
        KeyingCase{"tx_mod",
                   dp::TableId::TxMod,
                   {{"30M"}, {"MOD"}},
                   [](const dp::CalibData& d) {
                       return std::vector<Bytes>{
                           Frame(0x20, 0x00, Block(d, 0x300, 4)),
                           Frame(0x20, 0x10, Image(d, 0xF800, 1)),
                           Frame(0x20, 0x13, Image(d, 0xF801, 1)),
                           Frame(0x20, 0x11, Image(d, 0xF802, 2)),
                           Frame(0x20, 0x14, Image(d, 0xF804, 2)),
                           Frame(0x20, 0x12, {0xFF, 0x3F}),
                           Frame(0x20, 0xFE, {0x00}),
                           Frame(0x20, 0xFE, {0xFF}),
                       };
                   }},
        // PTT Start for the first tone's column, then the DCS column's header and cell Enter.
        KeyingCase{"tone_mod",
                   dp::TableId::ToneMod,
                   {{"30M"}, {}},
                   [](const dp::CalibData& d) {
                       return std::vector<Bytes>{
                           Frame(0x20, 0x00, Block(d, 0x400, 4)),
                           Frame(0x20, 0x01, Block(d, 0xFC2, 2)),
                           Frame(0x20, 0x15, Image(d, 0xF91A, 2)),
                           Frame(0x20, 0xFE, {0x00}),
                           Frame(0x20, 0x02, Block(d, 0xFCA, 2)),
                           Frame(0x20, 0x16, Image(d, 0xF922, 2)),
                           Frame(0x20, 0xFE, {0xFF}),
                       };
                   }},
        // PTT DTMF with the file's code, then PTT 1750, each let go after its reading.
        KeyingCase{"signal_mod",
                   dp::TableId::SignalMod,
                   {{"50M"}, {}},
                   [](const dp::CalibData& d) {
                       return std::vector<Bytes>{
                           Frame(0x20, 0x00, Block(d, 0x50C, 4)),
                           Frame(0x20, 0x17, Image(d, 0xF956, 1)),
                           Frame(0x20, 0x03, Block(d, 0xFD0, 1)),
                           Frame(0x20, 0xFE, {0x00}),
                           Frame(0x20, 0xFE, {0xFF}),
                           Frame(0x20, 0x00, Block(d, 0x50C, 4)),
                           Frame(0x20, 0x18, Image(d, 0xF957, 1)),
                           Frame(0x20, 0xFE, {0x00}),
                           Frame(0x20, 0xFE, {0xFF}),
                       };
                   }},
        // Test of the Rx Test page: gains first, then the fine levels, then the test start.
        KeyingCase{"rx_test",
                   dp::TableId::RxTest,
                   {{"450M"}, {}},
                   [](const dp::CalibData& d) {
                       return std::vector<Bytes>{
                           Frame(0x30, 0x00, Block(d, 0x61C, 4)),
                           Frame(0x30, 0x10, Image(d, 0xF798, 1)),
                           Frame(0x30, 0x12, Image(d, 0xF799, 1)),
                           Frame(0x30, 0x11, Image(d, 0xF79A, 2)),
                           Frame(0x30, 0x13, Image(d, 0xF79C, 2)),
                           Frame(0x30, 0xFD, {0x00}),
                           Frame(0x30, 0xFD, {0xFF}),
                       };
                   }}),
    dptest::CaseName{});

// Aligned and then measured once more at what was found: every value reads within tolerance.
TEST_F(ModulationAlignmentTest, WhatWasFoundMeasuresWithinToleranceAfterwards) {
    const dp::ModulationSelection selection{{"150M"}, {}};
    const dp::AlignRun aligned = Run(dp::TableId::RxTest, selection, false);
    ASSERT_TRUE(aligned.finished) << aligned.failure;
    const dp::AlignRun measured = Run(dp::TableId::RxTest, selection, true);
    ASSERT_TRUE(measured.finished) << measured.failure;
    ASSERT_EQ(measured.rows.size(), 2u);
    for (std::size_t i = 0; i < measured.rows.size(); ++i) {
        const dp::AlignRow& row = measured.rows[i];
        EXPECT_EQ(row.oldValue, aligned.rows[i].newValue);
        EXPECT_NEAR(*row.measured, row.target, row.target * (row.tolerance / 100.0 + 0.01))
            << row.field;
    }
}

// A stop during a search: the value being searched (and its gain code) keeps its stored
// setting, the radio is let go and the audio generator switched off.
TEST_F(ModulationAlignmentTest, AStopMidSearchPutsTheValueBackAndLetsGo) {
    class StopAtFirstReading : public dp::AlignProgress {
    public:
        explicit StopAtFirstReading(dp::AlignStop& stop) : stop_(stop) {}
        void Reading(const dp::AlignPoint&, const std::string&, double, std::uint32_t,
                     double) override {
            stop_.Request();
        }

    private:
        dp::AlignStop& stop_;
    } stopping(stop);
    const dp::CalibData before = data;
    dp::ModulationRig rig{*meter, *audio, generator.get()};
    const dp::AlignRun run =
        dp::AlignModulation(dp::TableId::TxMod, radio, rig, plan, {{"150M"}, {}}, stopping, stop);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.finished);
    EXPECT_TRUE(run.rows.empty());
    EXPECT_TRUE(data.ParamImage == before.ParamImage);
    EXPECT_EQ(Frames().back(), Frame(0x20, 0xFE, {0xFF}));
    EXPECT_TRUE(link.OutstandingStarts.empty());
    EXPECT_FALSE(audio->OutputOn());
}

// A transmitter keyed longer than the power plan allows at a stretch is let go to rest, then
// keyed again with the page's PTT Start, and the values are found all the same.
TEST_F(ModulationAlignmentTest, KeyingRestsWithinThePowerPlansLimits) {
    std::string error;
    ASSERT_TRUE(dp::ParsePlan(R"({ "instruments": {
            "meter": { "url": "tcp://127.0.0.1:5025" }, "audio": { "url": "tcp://127.0.0.1:5025" } },
          "power": { "targets_w": { "default": { "Low": 1 } }, "max_key_s": 0.4, "rest_s": 0.05 },
          "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0, "MIC": 3.0, "Limit": 4.6 } },
                      "settle_ms": 110 } })",
                              plan, error))
        << error;
    const dp::AlignRun run = Run(dp::TableId::TxMod, {{"50M"}, {}}, false);
    ASSERT_TRUE(run.finished) << run.failure;
    EXPECT_GT(run.times.rests, 0);
    EXPECT_EQ(run.summary.flagged, 0);
    int starts = 0;
    for (const Bytes& frame : Frames()) starts += frame == Frame(0x20, 0xFE, {0x00});
    EXPECT_EQ(starts, 3 + run.times.rests);  // one key-up per point, one more after each rest
    EXPECT_TRUE(link.OutstandingStarts.empty());
}

}  // namespace
