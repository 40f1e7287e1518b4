// SPDX-License-Identifier: GPL-3.0-or-later
// Writing whole calibration tables as their pages' Store All does, as a menu command: the
// records in the page's order, the backup before and the read-back after, and the mode check
// that keeps a measuring radio from being written.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "ops/RadioCommands.h"
#include "tests/support/RadioRig.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class WriteTablesTest : public ::testing::Test, protected dptest::RadioRig {
protected:
    void SetUp() override {
        for (std::size_t a = 0; a < data.ParamImage.size(); ++a)
            data.ParamImage[a] = static_cast<std::uint8_t>(a * 7 + 3);
    }
    Bytes Record(std::uint16_t address, int count) const {
        Bytes frame{'W',
                    0xFF,
                    0x00,
                    static_cast<std::uint8_t>(count + 2),
                    static_cast<std::uint8_t>(address & 0xFF),
                    static_cast<std::uint8_t>(address >> 8)};
        for (int i = 0; i < count; ++i) frame.push_back(data.ParamImage[address + i]);
        return frame;
    }
};

TEST_F(WriteTablesTest, RxTuningGoesOutAsTheNineteenRecordsOfItsStoreAll) {
    const std::vector<std::pair<std::uint16_t, int>> storeAll{
        {0xF726, 2}, {0xF728, 4}, {0xF710, 8}, {0xF718, 4}, {0xFC24, 4}, {0xFC28, 8}, {0xF71C, 4},
        {0xF720, 6}, {0xF730, 8}, {0xF738, 8}, {0xF740, 2}, {0xF742, 6}, {0xF748, 8}, {0xF750, 8},
        {0xF758, 4}, {0xFC30, 8}, {0xFC38, 8}, {0xFC40, 8}, {0xFC48, 2}};
    // The page's Store All walks the bands in list order; the table map lists them so too.
    std::vector<Bytes> expected;
    for (const auto& [address, count] : storeAll) expected.push_back(Record(address, count));
    const dp::TableId tables[]{dp::TableId::RxTuning};

    const dp::CommandOutcome outcome = dp::WriteTablesCommand(radio, tables, "test");

    ASSERT_TRUE(outcome) << dp::DescribeLinkFailure(outcome.failure);
    EXPECT_EQ(port->writes, expected);
    EXPECT_EQ(outcome.recordsWritten, 19);
    EXPECT_EQ(outcome.recordsTotal, 19);
}

TEST_F(WriteTablesTest, ReceiverTablesAreBackedUpWrittenAndReadBack) {
    dptest::TempDir backups;
    for (std::size_t a = 0; a < model.Memory().size(); ++a) model.Memory()[a] = 0x5A;
    const dp::TableId tables[]{dp::TableId::RxTuning, dp::TableId::Sql, dp::TableId::Rssi};
    dp::CommandSafeguards safeguards;
    safeguards.backupFolder = backups.path();
    safeguards.verify = true;

    const dp::CommandOutcome outcome =
        dp::WriteTablesCommand(radio, tables, "before-write-receiver", safeguards);

    ASSERT_TRUE(outcome) << dp::DescribeLinkFailure(outcome.failure) << outcome.backupError;
    EXPECT_TRUE(outcome.verified);
    EXPECT_TRUE(outcome.backup.string().ends_with("-before-write-receiver.dat")) << outcome.backup;
    EXPECT_TRUE(std::filesystem::exists(outcome.backup));
    // The tables' bytes, and only those, are the window's now.
    int written = 0;
    for (const dp::ImageRange& range : dp::TableRanges(tables))
        for (std::uint32_t a = range.start; a < range.end; ++a) {
            EXPECT_EQ(model.Memory()[a], data.ParamImage[a]) << std::hex << a;
            model.Memory()[a] = 0x5A;
            ++written;
        }
    // Rx Tuning 55 points of 2 bytes, SQL 31 of 8, RSSI 11 of 4.
    EXPECT_EQ(written, 55 * 2 + 31 * 8 + 11 * 4);
    for (std::size_t a = 0; a < model.Memory().size(); ++a)
        ASSERT_EQ(model.Memory()[a], 0x5A) << "written outside the tables at " << std::hex << a;
}

TEST_F(WriteTablesTest, IsRefusedWhileTheRadioMeasures) {
    ASSERT_EQ(dp::SendTestRecord(radio, 0x42, 0x00), dp::kLinkOk);
    port->writes.clear();
    const dp::TableId tables[]{dp::TableId::Sql};

    const dp::CommandOutcome outcome = dp::WriteTablesCommand(radio, tables, "test");

    EXPECT_EQ(outcome.status, dp::kLinkModeConflict);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请先结束PTT或开始命令: Sql/Rssi"});
}

}  // namespace
