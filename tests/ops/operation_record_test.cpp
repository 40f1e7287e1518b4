// SPDX-License-Identifier: GPL-3.0-or-later
// How a transfer's end becomes its record, against the in-process radio: the "before" set is
// what the radio held as the command read it (never the buffers the front end held, nor a file
// read back from disk), the "after" set what it wrote once the write went through, and the
// outcome and error say how it ended.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "data/TableMap.h"
#include "ops/OperationRecord.h"
#include "ops/RadioCommands.h"
#include "records/RecordSets.h"
#include "tests/support/RadioRig.h"
#include "tests/support/TempDir.h"

namespace {

// Distinct bytes everywhere, so that a byte taken from the wrong set shows.
void FillPattern(dp::ImageBuffer& memory, std::uint8_t salt) {
    for (std::uint32_t a = 0; a < memory.size(); ++a)
        memory[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8) + salt);
}

bool InPower(std::uint32_t address) {
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        if (address >= range.start && address < range.end) return true;
    return false;
}

class OperationRecordTest : public ::testing::Test, protected dptest::RadioRig {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    dp::CommandSafeguards BackedUp() const {
        dp::CommandSafeguards safeguards;
        safeguards.backupFolder = dir / "backups";
        safeguards.verify = true;
        return safeguards;
    }

    dptest::TempDir dir;
    dp::Record record;
};

// Write Power from a set that is not the radio's: "before" holds the radio's Power table as the
// backup read it (the rest of the window is the loaded set's, which Write Power leaves alone),
// the same bytes as the backup file, and "after" the set written.
TEST_F(OperationRecordTest, AWritesBeforeSetIsTheRadiosTableAsItsBackupReadIt) {
    FillPattern(model.Memory(), 4);
    FillPattern(data.ParamImage, 9);
    const dp::ImageBuffer radioHeld = model.Memory();

    const dp::CommandOutcome outcome = dp::WritePowerCommand(radio, BackedUp());
    ASSERT_TRUE(outcome) << outcome.backupError;
    dp::EndRecord(dp::TransferOutcome(outcome), dp::TransferError(outcome), record);
    dp::TakeTransferSets(outcome, data.ParamImage, dp::Transfer::Write, record);

    EXPECT_EQ(record.outcome, "done");
    EXPECT_EQ(record.error, "");
    ASSERT_TRUE(record.before && record.after);
    ASSERT_EQ(record.before->size(), dp::kWindowEnd - dp::kWindowStart);
    for (std::uint32_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a) {
        const std::uint8_t expected = InPower(a) ? radioHeld[a] : data.ParamImage[a];
        ASSERT_EQ((*record.before)[a - dp::kWindowStart], expected) << std::hex << a;
    }
    EXPECT_EQ(record.before, dp::WindowOfFile(outcome.backup));
    EXPECT_EQ(record.after, dp::WindowOf(data.ParamImage));
    EXPECT_NE(record.before, record.after);
}

// A Read's set is what the radio sent, before validation repaired a field from the default set.
TEST_F(OperationRecordTest, AReadsSetsAreTheRadiosBytesBeforeRepair) {
    FillPattern(model.Memory(), 2);
    model.Memory()[0xF726] = 0x00;  // Rx Tuning "AM", first point: 0x0400 is out of range
    model.Memory()[0xF727] = 0x04;
    data.DefaultImage[0xF726] = 0x34;
    data.DefaultImage[0xF727] = 0x01;
    data.DefaultLoaded = true;

    const dp::CommandOutcome outcome = dp::ReadCommand(radio, BackedUp());
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome.repairs.empty());
    dp::TakeTransferSets(outcome, data.ParamImage, dp::Transfer::Read, record);

    ASSERT_TRUE(record.before);
    EXPECT_EQ(record.before, record.after);
    EXPECT_EQ(record.before, dp::WindowOf(model.Memory()));
    EXPECT_NE(record.before, dp::WindowOf(data.ParamImage));  // the repaired set
}

// The ways a transfer fails, each with its outcome, its error and the sets it may claim.
TEST_F(OperationRecordTest, AFailedTransferSaysHowAndClaimsNoSetItDidNotGet) {
    struct Case {
        const char* name;
        const char* outcome;
        const char* errorHas;
        bool before;
        bool after;
    };
    FillPattern(model.Memory(), 5);
    FillPattern(data.ParamImage, 7);
    const dp::ImageBuffer radioHeld = model.Memory();

    // The backup folder is a file: the radio's bytes were read, but nothing may be written.
    { std::ofstream(dir / "not-a-folder") << "x"; }
    dp::CommandSafeguards unwritable = BackedUp();
    unwritable.backupFolder = dir / "not-a-folder";
    const dp::CommandOutcome backupFailed = dp::WritePowerCommand(radio, unwritable);
    EXPECT_EQ(model.Memory(), radioHeld);

    std::atomic<bool> stop{true};
    dp::CommandSafeguards stopped = BackedUp();
    stopped.stop = &stop;
    const dp::CommandOutcome readStopped = dp::ReadCommand(radio, stopped);

    // Without a port the backup cannot be read; without a backup the write itself fails.
    link.SetPort(nullptr);
    const dp::CommandOutcome unread = dp::WritePowerCommand(radio, BackedUp());
    const dp::CommandOutcome noPort = dp::WritePowerCommand(radio, {});

    const std::vector<std::pair<Case, const dp::CommandOutcome*>> cases{
        {{"backup_failed", "backup_failed", "nothing was written", true, false}, &backupFailed},
        {{"stopped_read", "stopped", "Stopped during the read", false, false}, &readStopped},
        {{"backup_unread", "backup_failed", "could not be read", false, false}, &unread},
        {{"no_port", "link_failed", "", false, false}, &noPort},
    };
    for (const auto& [c, outcome] : cases) {
        SCOPED_TRACE(c.name);
        dp::Record kept;
        dp::EndRecord(dp::TransferOutcome(*outcome), dp::TransferError(*outcome), kept);
        const bool read = outcome == &readStopped;
        dp::TakeTransferSets(*outcome, data.ParamImage,
                             read ? dp::Transfer::Read : dp::Transfer::Write, kept);
        EXPECT_EQ(kept.outcome, c.outcome);
        EXPECT_FALSE(kept.error.empty());
        EXPECT_NE(kept.error.find(c.errorHas), std::string::npos) << kept.error;
        EXPECT_EQ(kept.before.has_value(), c.before);
        EXPECT_EQ(kept.after.has_value(), c.after);
    }
    // What the backup read is the radio's, though no file could hold it.
    ASSERT_TRUE(backupFailed.backupImage);
    EXPECT_TRUE(backupFailed.backup.empty());
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        for (std::uint32_t a = range.start; a < range.end; ++a)
            ASSERT_EQ((*backupFailed.backupImage)[a], radioHeld[a]) << std::hex << a;
}

TEST(AlignmentOutcome, AFailureOrStopComesFirstAndAnyFlagMakesItFlagged) {
    dp::ResultRow plain;
    dp::ResultRow flagged;
    flagged.flag = "step";
    struct Case {
        const char* name;
        bool failed;
        bool stopped;
        std::vector<dp::ResultRow> rows;
        dp::Outcome outcome;
    };
    const std::vector<Case> cases{
        {"clean", false, false, {plain, plain}, dp::Outcome::Done},
        {"no_rows", false, false, {}, dp::Outcome::Done},
        {"one_flag", false, false, {plain, flagged}, dp::Outcome::Flagged},
        {"stopped", false, true, {flagged}, dp::Outcome::Stopped},
        {"failed", true, true, {flagged}, dp::Outcome::AlignFailed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dp::AlignmentOutcome(c.failed, c.stopped, c.rows), c.outcome) << c.name;

    dp::Record record;
    record.error = "from before";
    dp::EndRecord(dp::Outcome::Done, "ignored", record);
    EXPECT_EQ(record.outcome, "done");
    EXPECT_EQ(record.error, "");
    dp::EndRecord(dp::Outcome::Flagged, "2 levels flagged", record);
    EXPECT_EQ(record.outcome, "flagged");
    EXPECT_EQ(record.error, "2 levels flagged");
}

}  // namespace
