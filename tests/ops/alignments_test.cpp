// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's alignments as one operation, against radiosim and its simulated test set: the
// tables run in the order asked, each row is kept with its unit and phase, the outcome follows
// the rows' flags, and a run that does not finish ends the operation there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"
#include "ops/Alignments.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

// Short waits: what is looked at here is the order and the results, not the timing.
std::string PlanFor(const std::string& url) {
    // These keys are spliced into the "sql" object after its levels, so they apply to SQL alone;
    // "rx_tuning" brings its own "settle_ms".
    const std::string waits = "\"settle_ms\": 10, \"readings\": 3, \"interval_ms\": 5";
    // Generator and audio get the same address because one simulated test set plays both
    // instruments. The address goes into the JSON unescaped, so it must hold no quote or
    // backslash.
    return "{\"instruments\": {\"generator\": {\"url\": \"" + url +
           "\", \"setup\": [\"FM:DEV 3KHZ\", \"FM:INT:FREQ 1KHZ\", \"FM:STAT ON\"]}, "
           "\"audio\": {\"url\": \"" +
           url +
           "\"}},\n \"sql\": {\"levels_dbm\": {\"default\": {\"W SQL1\": -122, \"W SQL9\": -110, "
           "\"N SQL1\": -121, \"N SQL9\": -109}}, " +
           waits +
           "},\n \"rx_tuning\": {\"level_dbm\": -110, \"window\": 200, \"max_readings\": 16, "
           "\"settle_ms\": 10}}\n";
}

// Member order matters here: members are built top to bottom and destroyed in reverse. The
// simulator is therefore constructed before SetUp runs and outlives the link, the radio and the
// instruments, and radio_ is built from data_, link_ and ui_ once they exist.
class ReceiverAlignmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(radiosim_.Started());
        const std::string url = radiosim_.OutputLine(1);
        ASSERT_FALSE(url.empty());
        // The stream is a temporary, closed at the end of this statement, so the plan is complete
        // on disk before LoadPlan opens it.
        std::ofstream(dir_ / "plan.json") << PlanFor(url);
        std::string error;
        ASSERT_TRUE(dp::LoadPlan(dir_ / "plan.json", plan_, error)) << error;
        dp::ParamFileContents contents;
        // The same file the simulator is given as its image, so both sides start from one
        // parameter set.
        ASSERT_TRUE(dp::ReadParamFile(DP_BIN_DIR "/Default.dat", contents).ok);
        data_.FreqBlock = contents.freqBlock;
        data_.ParamImage = contents.image;
        link_.ModeNames.FillDefaults();
        // Only the simulator's device is offered, so the probe cannot settle on a real serial port
        // of the machine.
        ASSERT_TRUE(dp::ProbePortsOnce(link_, {radiosim_.DevicePath()}));
        // Comes after LoadPlan, which fills in the instrument addresses used here.
        bench_ = dp::ConnectInstruments(plan_.instruments, {.generator = true, .audio = true});
    }

    dptest::TempDir dir_;
    dptest::RadiosimProcess radiosim_{
        DP_BIN_DIR "/radiosim",
        {"--image", DP_BIN_DIR "/Default.dat", "--seed", "3", "--test-set", "0"}};
    dp::Plan plan_;
    dp::CalibData data_;
    dp::LinkState link_;
    dptest::RecordingUi ui_;
    dp::Radio radio_{data_, link_, ui_};
    dp::BenchInstruments bench_;
    const dp::ReceiverSelection oneBand_{{"250M"}, {}};
};

TEST_F(ReceiverAlignmentsTest, RunsTheTablesInOrderAndKeepsEveryRowWithItsUnit) {
    // Guards the test data: both tables need points in this band, or one of them would have
    // nothing to align.
    ASSERT_TRUE(dp::IsBandWithPoints(dp::TableId::RxTuning, "250M"));
    ASSERT_TRUE(dp::IsBandWithPoints(dp::TableId::Sql, "250M"));
    constexpr std::array<dp::TableId, 2> kTables{dp::TableId::RxTuning, dp::TableId::Sql};
    dp::AlignProgress progress;
    dp::AlignStop stop;

    const dp::AlignmentResult result =
        dp::AlignReceiverTables(radio_, bench_, plan_, kTables, oneBand_, progress, stop);

    ASSERT_EQ(result.tables, (std::vector<dp::TableId>(kTables.begin(), kTables.end())))
        << result.failure;
    ASSERT_EQ(result.runs.size(), 2u);
    EXPECT_TRUE(result.runs[0].finished && result.runs[1].finished) << result.failure;
    const std::vector<dp::AlignRow> rows = result.AlignRows();
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(result.rows.size(), rows.size());
    ASSERT_FALSE(rows.empty());
    bool flagged = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const dp::ResultRow& kept = result.rows[i];
        EXPECT_EQ(kept.table, rows[i].table) << i;
        EXPECT_EQ(kept.band, "250M") << i;
        EXPECT_EQ(kept.newValue, rows[i].newValue) << i;
        EXPECT_EQ(kept.phase, dp::kPhaseAlign) << i;
        EXPECT_EQ(kept.unit, rows[i].table == "Rx Tuning" ? "dB" : "counts") << i;
        flagged |= rows[i].Flagged();
    }
    // The Rx Tuning rows come first: SQL is measured with the receiver tuned.
    EXPECT_EQ(rows.front().table, "Rx Tuning");
    EXPECT_EQ(rows.back().table, "SQL");
    // The test does not fix in advance whether a row gets flagged, so the expected outcome is
    // worked out from the rows: a single flagged row among them turns Done into Flagged.
    EXPECT_EQ(result.outcome, flagged ? dp::Outcome::Flagged : dp::Outcome::Done);
    EXPECT_TRUE(result.failure.empty());
}

TEST_F(ReceiverAlignmentsTest, AStoppedRunEndsTheOperationBeforeTheNextTable) {
    // The reverse of the order in the test above, so a fixed internal order would show up as the
    // wrong table in the result.
    constexpr std::array<dp::TableId, 2> kTables{dp::TableId::Sql, dp::TableId::RxTuning};
    dp::AlignProgress progress;
    dp::AlignStop stop;
    // Requested before the call, so the result does not depend on how fast the run goes.
    stop.Request();

    const dp::AlignmentResult result =
        dp::AlignReceiverTables(radio_, bench_, plan_, kTables, oneBand_, progress, stop);

    // The table the stop fell in is still listed, with its unfinished run; the one after it leaves
    // no entry.
    EXPECT_EQ(result.tables, std::vector<dp::TableId>{dp::TableId::Sql});
    ASSERT_EQ(result.runs.size(), 1u);
    EXPECT_FALSE(result.runs[0].finished);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.outcome, dp::Outcome::Stopped);
}

}  // namespace
