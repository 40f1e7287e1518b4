// SPDX-License-Identifier: GPL-3.0-or-later
// The modulation alignments as operations, against radiosim and its simulated test set: the
// tables run in the order asked with their rows in kHz, and the verification after them reads
// each value once at what was found, in phase "verify", changing nothing.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "instr/AudioGenerator.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"
#include "ops/Alignments.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

// Each test gets its own simulator, plan and parameter set. The simulator is declared ahead of the
// link and the instruments, so it is destroyed only after them.
class ModulationAlignmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(radiosim_.Started());
        const std::string url = radiosim_.OutputLine(1);
        ASSERT_FALSE(url.empty());
        // Settling just above the test set's 100 ms.
        std::ofstream(dir_ / "plan.json")
            << R"({"instruments": {"audio": {"url": ")" << url << R"("}},
                 "tone_mod": {"deviation_khz": {"default": {"67.0": 0.75, "254.1": 0.8}},
                              "settle_ms": 110},
                 "signal_mod": {"deviation_khz": {"default": {"DTMF": 3.0}},
                                "settle_ms": 110}})";
        // The stream above was a temporary and is closed by now, so LoadPlan reads a complete
        // file.
        std::string error;
        ASSERT_TRUE(dp::LoadPlan(dir_ / "plan.json", plan_, error)) << error;
        dp::ParamFileContents contents;
        ASSERT_TRUE(dp::ReadParamFile(DP_BIN_DIR "/Default.dat", contents).ok);
        // The radio's working set is loaded from the file the simulator also serves, so the
        // alignment starts with both in agreement.
        data_.FreqBlock = contents.freqBlock;
        data_.ParamImage = contents.image;
        link_.ModeNames.FillDefaults();
        ASSERT_TRUE(dp::ProbePortsOnce(link_, {radiosim_.DevicePath()}));
        // Needs the address LoadPlan has just read; only the modulation instruments are asked for,
        // and the plan names no generator.
        bench_ = dp::ConnectInstruments(plan_.instruments, {.modulation = true});
    }

    dptest::TempDir dir_;
    dptest::RadiosimProcess radiosim_{
        DP_BIN_DIR "/radiosim",
        {"--image", DP_BIN_DIR "/Default.dat", "--seed", "5", "--test-set", "0"}};
    dp::Plan plan_;
    dp::CalibData data_;
    dp::LinkState link_;
    dptest::RecordingUi ui_;
    dp::Radio radio_{data_, link_, ui_};
    dp::BenchInstruments bench_;
    // One band keeps the run short and the row count predictable.
    const dp::ModulationSelection oneBand_{{"66M"}, {}};
};

TEST_F(ModulationAlignmentsTest, AlignsTheTablesInOrderThenVerifiesWhatWasFound) {
    // The order asked for is the order expected of the rows: Signal Mod first, Tone Mod last.
    constexpr std::array<dp::TableId, 2> kTables{dp::TableId::SignalMod, dp::TableId::ToneMod};
    dp::AlignProgress progress;
    dp::AlignStop stop;

    const dp::AlignmentResult aligned =
        dp::AlignModulationTables(radio_, bench_, plan_, kTables, oneBand_, progress, stop);
    ASSERT_EQ(aligned.runs.size(), 2u) << aligned.failure;
    EXPECT_EQ(aligned.outcome, dp::Outcome::Done) << aligned.failure;
    const std::vector<dp::AlignRow> rows = aligned.AlignRows();
    // The plan has one signal and two tones, so each point gives three rows: 3 for DTMF plus 6 for
    // the tones makes 9.
    ASSERT_EQ(rows.size(), 3u * 3);  // DTMF, then the two tones, at 66M's three points
    EXPECT_EQ(rows.front().table, "Signal Mod");
    EXPECT_EQ(rows.back().table, "Tone Mod");
    for (const dp::ResultRow& row : aligned.rows) {
        EXPECT_EQ(row.unit, "kHz");
        EXPECT_EQ(row.phase, dp::kPhaseAlign);
    }

    // A copy, not a reference: it has to keep the aligned values while the verification works on
    // data_, or the comparison below would prove nothing.
    const dp::ImageBuffer found = data_.ParamImage;
    const dp::AlignmentResult verified =
        dp::VerifyModulationTables(radio_, bench_, plan_, kTables, oneBand_, progress, stop);
    EXPECT_EQ(verified.outcome, dp::Outcome::Done) << verified.failure;
    EXPECT_TRUE(data_.ParamImage == found);
    const std::vector<dp::AlignRow> again = verified.AlignRows();
    // Same tables and same band give the same rows in the same order, which lets the loop pair
    // them by index.
    ASSERT_EQ(again.size(), rows.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].readings, 1);
        // The verification starts from what the alignment found, so its old value is the other
        // run's new value.
        EXPECT_EQ(again[i].oldValue, rows[i].newValue);
        // The tolerance is 4 % of the target: 0.03 for a target of 0.75, 0.12 for one of 3.0.
        EXPECT_NEAR(*again[i].measured, again[i].target, again[i].target * 0.04) << i;
        EXPECT_EQ(verified.rows[i].phase, dp::kPhaseVerify);
    }
    // After both operations no start record may be left for the radio to act on, and the audio
    // output has to be off.
    EXPECT_TRUE(link_.OutstandingStarts.empty());
    EXPECT_FALSE(bench_.audioGenerator->OutputOn());
}

}  // namespace
