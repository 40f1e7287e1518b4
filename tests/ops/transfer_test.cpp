// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "link/Command.h"
#include "link/ImageTransfer.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "ops/RadioCommands.h"
#include "tests/support/CaseName.h"
#include "tests/support/RadioRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;  // cases print as their names

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Runs the transfer commands against an in-process radio model, and some again over a
// pseudo-terminal to the radiosim program, and compares the frames sent, the bytes on both sides,
// the prompts and the failure texts. Patterned memory on each side tells where a byte came from.
// Port wrappers placed between the command and the model spoil, shift or interrupt a chosen
// exchange, counted from the wrapper's creation. The expected frames and records are worked out
// here from the addresses, apart from the code under test.
constexpr std::uint32_t kFirstBlock = 0xF400;
constexpr std::uint32_t kLastBlock = 0xFCE8;
// From 0xF400 to 0xFCE8 in steps of 8: 0x8E8 / 8 + 1 = 286. The last block starts at 0xFCE8, so
// the window ends before 0xFCF0.
constexpr int kWindowBlocks = 286;
constexpr int kClearBlocks = 4;
// The 32 bytes from 0xF7E0 up to, but not including, 0xF800 lie inside the window. A Write
// therefore sends them twice: first with the image's bytes, then as four blocks of zeros.
constexpr std::uint32_t kClearStart = 0xF7E0;
constexpr std::uint32_t kClearEnd = 0xF800;

// Frames carry an address low byte first: 0xF7E0 goes out as E0 F7.
std::uint8_t Lo(std::uint32_t a) { return static_cast<std::uint8_t>(a & 0xFF); }
std::uint8_t Hi(std::uint32_t a) { return static_cast<std::uint8_t>(a >> 8); }

// Distinct bytes everywhere, so that a block stored at the wrong address shows.
void FillPattern(std::array<std::uint8_t, 65536>& memory, std::uint8_t salt) {
    for (std::uint32_t a = 0; a < memory.size(); ++a) {
        // Neighbouring bytes differ by 7, and bytes 256 apart differ by 1 through the a >> 8 term,
        // so a block moved by a whole page shows too. Two fills with different salts differ at
        // every address: at 0xF400 salt 1 gives 0xF5 and salt 9 gives 0xFD. The tests rely on this
        // to tell the radio's bytes from the loaded ones.
        memory[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8) + salt);
    }
}

// The fourth byte counts what follows it: two address bytes and the number of bytes wanted. The
// request for 0xF400 is 57 FF FF 03 00 F4 08. The 0xFF in the third byte sets a read apart from a
// write, which has 0x00 there.
Bytes ReadRequest(std::uint32_t a) { return {'W', 0xFF, 0xFF, 0x03, Lo(a), Hi(a), 0x08}; }

// Takes eight bytes from the pointer, which must have that many behind it. The count 0x0A is the
// two address bytes and the eight data bytes, so the whole frame is 14 bytes long.
Bytes BlockWriteFrame(std::uint32_t a, const std::uint8_t* bytes) {
    Bytes frame(bytes, bytes + 8);
    frame.insert(frame.begin(), {'W', 0xFF, 0x00, 0x0A, Lo(a), Hi(a)});
    return frame;
}

// The count byte covers address and data: two bytes for 0xFC48 make 57 FF 00 04 48 FC and the
// data. With n = 8 the frame is the same as BlockWriteFrame's. The caller keeps a + n within the
// image.
Bytes MemoryWriteFrame(std::uint32_t a, int n, const dp::ImageBuffer& image) {
    Bytes frame{'W', 0xFF, 0x00, static_cast<std::uint8_t>(n + 2), Lo(a), Hi(a)};
    for (int i = 0; i < n; ++i) frame.push_back(image[a + i]);
    return frame;
}

// Passes everything to another port, but its read number `badRead` (1-based) goes through
// BadRead, where a subclass spoils it as a poor line would.
class OneBadReadPort : public dp::SerialPort {
public:
    OneBadReadPort(std::shared_ptr<dp::SerialPort> inner, int badRead)
        : inner_(std::move(inner)), badRead_(badRead) {}
    bool IsValid() const override { return inner_->IsValid(); }
    bool SetQueues(std::size_t rx, std::size_t tx) override { return inner_->SetQueues(rx, tx); }
    bool SetLine(bool on) override { return inner_->SetLine(on); }
    bool SetTimeouts(const dp::SerialTimeouts& t) override { return inner_->SetTimeouts(t); }
    bool Purge() override { return inner_->Purge(); }
    std::size_t Write(const std::uint8_t* b, std::size_t n) override { return inner_->Write(b, n); }
    // Every call counts, whatever it brings. The tests pass a block number as badRead, which works
    // because each block's reply is fetched with one Read. It is final so that subclasses change
    // only the spoiled read and not the counting.
    std::size_t Read(std::uint8_t* bytes, std::size_t count) final {
        return ++reads_ == badRead_ ? BadRead(*inner_, bytes, count) : inner_->Read(bytes, count);
    }
    void Close() override { inner_->Close(); }

private:
    // The inner port is handed over because inner_ is private to this class. The result is the
    // number of bytes placed in the buffer, as for Read.
    virtual std::size_t BadRead(dp::SerialPort& inner, std::uint8_t* bytes, std::size_t count) = 0;

    std::shared_ptr<dp::SerialPort> inner_;
    int badRead_;
    int reads_ = 0;
};

// Cuts the reply of one read by a byte.
class CutReplyPort : public OneBadReadPort {
public:
    using OneBadReadPort::OneBadReadPort;

private:
    std::size_t BadRead(dp::SerialPort& inner, std::uint8_t* bytes, std::size_t count) override {
        const std::size_t got = inner.Read(bytes, count);
        // The byte has already been taken from the inner port, so it is lost and does not turn up
        // in the next read. Without the test an empty read would wrap around to a huge size.
        return got > 0 ? got - 1 : 0;
    }
};

// The firmware model attached in-process; every frame sent is recorded.
class TransferTest : public ::testing::Test, protected dptest::RadioRig {
protected:
    // Sets the range that ReadImageWindow will transfer. ReadCommand sets its own window over it.
    void SetWindow(std::uint16_t start, std::uint16_t end) {
        link.ImageWindowStart = start;
        link.ImageWindowEnd = end;
    }

    // In place of the model: a radio holding `memory` that drops the write at `address`.
    void UseRadioLosingWriteAt(int address, const dp::ImageBuffer& memory) {
        // The fixture owns this model, so it outlives the call. From here on the rig's own port
        // and model are out of the exchange: port->writes no longer grows, and model.Memory() is
        // not what the command reads.
        losing_ =
            std::make_unique<sim::RadioModel>(sim::RadioModel::Faults{.lostWriteAt = address});
        losing_->Memory() = memory;
        link.SetPort(std::make_shared<dptest::SimulatedPort>(*losing_));
    }

private:
    std::unique_ptr<sim::RadioModel> losing_;
};

// A backup into `folder` before the command, and what was written read back after it.
dp::CommandSafeguards BackedUpAndVerified(const dptest::TempDir& folder) {
    dp::CommandSafeguards safeguards;
    safeguards.backupFolder = folder / "backups";
    safeguards.verify = true;
    return safeguards;
}

// The window must be set first, since ReadImageWindow takes its range from the link. Both the
// order of the requests and the place of each byte are checked.
TEST_F(TransferTest, ReadRequestsEveryBlockOfTheWindowAndStoresItsBytes) {
    FillPattern(model.Memory(), 1);
    SetWindow(dp::kWindowStart, dp::kWindowEnd);

    ASSERT_EQ(dp::ReadImageWindow(radio), dp::kLinkOk);

    ASSERT_EQ(port->writes.size(), static_cast<std::size_t>(kWindowBlocks));
    for (int i = 0; i < kWindowBlocks; ++i) {
        ASSERT_EQ(port->writes[i], ReadRequest(kFirstBlock + 8 * i)) << "block " << i;
    }
    EXPECT_EQ(port->writes.back(), ReadRequest(kLastBlock));
    // The queues are discarded before the Read and before every block.
    EXPECT_EQ(port->purges, kWindowBlocks + 1);
    for (std::uint32_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a) {
        ASSERT_EQ(data.ParamImage[a], model.Memory()[a]) << std::hex << a;
    }
    // The bytes next to the window on both sides stay zero, so a block too many or one off by its
    // address would show.
    EXPECT_EQ(data.ParamImage[dp::kWindowStart - 1], 0);
    EXPECT_EQ(data.ParamImage[dp::kWindowEnd], 0);
    EXPECT_EQ(ui.prompt, "Read success!");
}

TEST_F(TransferTest, ProgressTextGrowsEveryFifteenBlocksAndStartsAgainAtBlock120) {
    struct Case {
        int block;
        const char* text;
    };
    const Case cases[] = {{1, ""},    {14, ""},         {15, "="},        {29, "="},
                          {30, "=="}, {105, "======="}, {119, "======="}, {120, ""},
                          {134, ""},  {135, "="},       {286, "==="}};
    // The text holds one sign for each full 15 blocks, counted from the last multiple of 120.
    // Block 119 gives 119 / 15 = 7 signs, block 120 none, and block 286 is 46 past 240 and gives
    // 3.
    for (const Case& c : cases) EXPECT_EQ(dp::ProgressText(c.block), c.text) << c.block;

    SetWindow(dp::kWindowStart, dp::kWindowEnd);
    ASSERT_EQ(dp::ReadImageWindow(radio), dp::kLinkOk);
    // One prompt after each block, then the result.
    ASSERT_EQ(ui.prompts.size(), static_cast<std::size_t>(kWindowBlocks + 1));
    // Prompts count from zero and blocks from one. The ASSERT on the size above keeps these
    // indexes in range.
    for (const Case& c : cases) EXPECT_EQ(ui.prompts[c.block - 1], c.text) << c.block;
    EXPECT_EQ(ui.prompts.back(), "Read success!");
}

// A Read cut short must not mix the radio's first blocks into the set already loaded: a Save
// after it would write them over the file's rest.
TEST_F(TransferTest, ShortReplyEndsTheReadLeavingTheImageAsItWas) {
    constexpr int kFailingBlock = 5;
    FillPattern(model.Memory(), 2);
    // Salts 2 and 9 differ at every byte, so a single block taken from the radio would change the
    // image.
    FillPattern(data.ParamImage, 9);
    link.SetPort(std::make_shared<CutReplyPort>(port, kFailingBlock));
    // An out-of-range Rx Tuning value that validation would repair.
    data.ParamImage[0xF726] = 0x00;
    // With the low byte first the stored value is 0x0400, just above the limit 0x3FF. Validation
    // would put the default's bytes there, so an unchanged image also proves that a failed Read
    // does not validate.
    data.ParamImage[0xF727] = 0x04;
    data.DefaultImage[0xF726] = 0x21;
    data.DefaultLoaded = true;
    // Copied after the out-of-range value is in place, so that the comparison covers it.
    const dp::CalibData before = data;

    EXPECT_FALSE(dp::ReadCommand(radio));

    EXPECT_EQ(ui.prompt, "Read fail!");
    // The fifth request is the last one sent: the command does not go on after the short reply.
    EXPECT_EQ(port->writes.size(), static_cast<std::size_t>(kFailingBlock));
    EXPECT_EQ(data.ParamImage, before.ParamImage);  // not one block taken, not validated
    EXPECT_FALSE(data.ImageLoaded);

    // The same for a range read (Sql Fine's Read).
    link.SetPort(std::make_shared<CutReplyPort>(port, 2));
    // The range holds two blocks. The first arrives whole and only the second is cut, yet the
    // first must not be stored either.
    EXPECT_NE(dp::ReadImageBlocks(radio, 0xF7F0, 0xF800), dp::kLinkOk);
    EXPECT_EQ(data.ParamImage, before.ParamImage);
}

TEST_F(TransferTest, ReadCommandValidatesAndMarksTheImageLoaded) {
    model.Memory()[0xF726] = 0x00;  // Rx Tuning "AM", first point: 0x0400 > 0x3FF
    model.Memory()[0xF727] = 0x04;
    model.Memory()[0xF728] = 0xFF;  // 0x03FF is in range
    model.Memory()[0xF729] = 0x03;
    data.DefaultImage[0xF726] = 0x34;
    data.DefaultImage[0xF727] = 0x01;
    data.DefaultLoaded = true;
    // A window left over from something else. The command must replace it with the full one, or a
    // single block would be read.
    SetWindow(0, 8);

    ASSERT_TRUE(dp::ReadCommand(radio));

    EXPECT_EQ(link.ImageWindowStart, dp::kWindowStart);
    EXPECT_EQ(link.ImageWindowEnd, dp::kWindowEnd);
    EXPECT_EQ(port->writes.size(), static_cast<std::size_t>(kWindowBlocks));
    EXPECT_TRUE(data.ImageLoaded);
    // The value 0x0400 was replaced by the default 0x0134, while 0x03FF, the largest allowed, was
    // kept. Both have the low byte first.
    EXPECT_EQ(data.ParamImage[0xF726], 0x34);
    EXPECT_EQ(data.ParamImage[0xF727], 0x01);
    EXPECT_EQ(data.ParamImage[0xF728], 0xFF);
    EXPECT_EQ(data.ParamImage[0xF729], 0x03);
}

TEST_F(TransferTest, WindowTransfersWithoutUsablePortSendNothing) {
    struct Case {
        const char* what;
        std::shared_ptr<dp::SerialPort> handle;
    };
    // A null handle and a port object that did not open must be refused alike, before anything is
    // loaded.
    for (const Case& c : {Case{"no port", nullptr}, Case{"failed open", dp::InvalidSerialPort()}}) {
        SCOPED_TRACE(c.what);
        link.SetPort(c.handle);
        EXPECT_FALSE(dp::ReadCommand(radio));
        // Read and Write each have their own text for this, and it is compared letter for letter.
        EXPECT_EQ(ui.prompt, "Port Invail");
        EXPECT_FALSE(data.ImageLoaded);
        EXPECT_FALSE(dp::WriteCommand(radio));
        EXPECT_EQ(ui.prompt, "Port Invalid");
    }
    EXPECT_TRUE(port->writes.empty());
}

TEST_F(TransferTest, WriteSendsTheWindowThenFourZeroBlocks) {
    FillPattern(data.ParamImage, 3);
    // The expected frames come from this copy, so the command cannot hide a change it makes to the
    // image itself. That the zeros go only to the radio is checked at the end.
    const dp::ImageBuffer before = data.ParamImage;

    ASSERT_TRUE(dp::WriteCommand(radio));

    ASSERT_EQ(port->writes.size(), static_cast<std::size_t>(kWindowBlocks + kClearBlocks));
    for (int i = 0; i < kWindowBlocks; ++i) {
        const std::uint32_t a = kFirstBlock + 8 * i;
        ASSERT_EQ(port->writes[i], BlockWriteFrame(a, &before[a])) << "block " << i;
    }
    const std::uint8_t zeros[8] = {};
    for (int i = 0; i < kClearBlocks; ++i) {
        EXPECT_EQ(port->writes[kWindowBlocks + i], BlockWriteFrame(kClearStart + 8 * i, zeros));
    }
    for (std::uint32_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a) {
        const bool cleared = a >= kClearStart && a < kClearEnd;
        // The zero blocks go out after the window, so they win over the image's bytes at the same
        // addresses. In the other order the radio would end with the image's bytes there.
        ASSERT_EQ(model.Memory()[a], cleared ? 0 : before[a]) << std::hex << a;
    }
    EXPECT_EQ(data.ParamImage, before);
    EXPECT_EQ(ui.prompts.size(), static_cast<std::size_t>(kWindowBlocks + kClearBlocks + 1));
    // The zero blocks continue the window's numbering up to 290. The prompt after them is the
    // result, which makes 291 in all.
    EXPECT_EQ(ui.prompts[kWindowBlocks + kClearBlocks - 1], dp::ProgressText(290));
    EXPECT_EQ(ui.prompt, "Write success!");
}

TEST_F(TransferTest, WriteStopsAtTheFirstMissingAcknowledgement) {
    struct Case {
        const char* what;
        int failingFrame;
    };
    // Frame 288 is the second of the four zero blocks, since the window takes the first 286.
    for (const Case& c : {Case{"inside the window", 3}, Case{"in the zero blocks", 288}}) {
        SCOPED_TRACE(c.what);
        // The failing frame is counted from the cleared list, so each case starts at its first
        // frame. The second command starts over from the beginning and does not resume the first.
        port->writes.clear();
        port->wrongAckOnWrite = c.failingFrame;
        link.LinkStatus = dp::kLinkOk;
        link.CurrentMode = 0;

        EXPECT_FALSE(dp::WriteCommand(radio));

        EXPECT_EQ(ui.prompt, "Communication error");
        EXPECT_EQ(port->writes.size(), static_cast<std::size_t>(c.failingFrame));
        // Whole-window transfers leave the transaction state alone.
        EXPECT_EQ(link.LinkStatus, dp::kLinkOk);
    }
}

// The end is exclusive. The records are the expected writes in the order sent.
struct RangeCase {
    std::uint16_t start;
    std::uint16_t end;
    std::vector<std::pair<std::uint32_t, int>> records;  // address, byte count
};

TEST_F(TransferTest, RangeWritesNeverCrossAnEightByteBoundary) {
    FillPattern(data.ParamImage, 4);
    // A record runs to the next multiple of 8 or to the end, whichever comes first. 0xFC24 to
    // 0xFC4A gives 4 bytes up to 0xFC28, four full blocks, and 2 bytes from 0xFC48, together 38.
    // An empty range and one whose end lies before its start send nothing and still count as
    // success.
    const RangeCase cases[] = {
        {0xFC24,
         0xFC4A,
         {{0xFC24, 4}, {0xFC28, 8}, {0xFC30, 8}, {0xFC38, 8}, {0xFC40, 8}, {0xFC48, 2}}},
        {0xF7E3, 0xF7E5, {{0xF7E3, 2}}},
        {0xFC00, 0xFC00, {}},
        {0xFC08, 0xFC10, {{0xFC08, 8}}},
        {0xF401, 0xF40A, {{0xF401, 7}, {0xF408, 2}}},
        {0xFC10, 0xFC08, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << ".." << c.end);
        port->writes.clear();
        ui.prompts.clear();

        EXPECT_EQ(dp::WriteImageRange(radio, c.start, c.end), dp::kLinkOk);

        std::vector<Bytes> expected;
        for (const auto& [address, n] : c.records) {
            expected.push_back(MemoryWriteFrame(address, n, data.ParamImage));
        }
        // Comparing the whole list also shows a record too many or one out of order.
        EXPECT_EQ(port->writes, expected);
        // One transaction per record.
        EXPECT_EQ(ui.prompts.size(), 2 * c.records.size());
        for (std::uint32_t a = c.start; a < c.end; ++a) {
            EXPECT_EQ(model.Memory()[a], data.ParamImage[a]) << std::hex << a;
        }
    }
}

TEST_F(TransferTest, RangeWritersStopAtTheFirstFailure) {
    port->wrongAckOnWrite = 2;
    // The second record, at 0xFC28, gets the wrong acknowledgement. The four after it are not
    // sent.
    EXPECT_EQ(dp::WriteImageRange(radio, 0xFC24, 0xFC4A), dp::kLinkCommError);
    EXPECT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(ui.prompt, "Communication error");

    port->writes.clear();
    port->wrongAckOnWrite = 3;
    const std::uint16_t starts[] = {0xF800, 0xF900, 0xFA00};
    const int counts[] = {1, 4, 2};
    // Entries are 4 bytes long. One entry at 0xF800 makes one record, four at 0xF900 make 16 bytes
    // in two records, and the third frame is the second of those.
    EXPECT_EQ(dp::WriteImageTables(radio, starts, counts, 4), dp::kLinkCommError);
    EXPECT_EQ(port->writes.size(), 3u);  // 0xF800, 0xF900, 0xF908 failed, 0xFA00 never sent

    port->writes.clear();
    // Without a port the status is kLinkNoPort and not kLinkCommError, and the prompt asks for a
    // port.
    link.SetPort(nullptr);
    EXPECT_EQ(dp::WriteImageRange(radio, 0xFC00, 0xFC10), dp::kLinkNoPort);
    EXPECT_EQ(ui.prompt, "Please select port");
}

TEST_F(TransferTest, TableAndFieldWritersSkipEmptyTables) {
    FillPattern(data.ParamImage, 5);
    // The middle table starts at address 0 and has no entries. Sending anything for it would
    // overwrite the radio's first bytes.
    const std::uint16_t starts[] = {0xF800, 0x0000, 0xF810};
    const int counts[] = {3, 0, 1};

    // Sends the first 2 bytes of every 8-byte entry. Three entries from 0xF800 end with the one at
    // 0xF810, which is also where the third table starts, so that record goes out twice: tables
    // are not merged.
    EXPECT_EQ(dp::WriteImageFields(radio, starts, counts, 8, 2), dp::kLinkOk);
    EXPECT_EQ(port->writes, (std::vector<Bytes>{MemoryWriteFrame(0xF800, 2, data.ParamImage),
                                                MemoryWriteFrame(0xF808, 2, data.ParamImage),
                                                MemoryWriteFrame(0xF810, 2, data.ParamImage),
                                                MemoryWriteFrame(0xF810, 2, data.ParamImage)}));

    port->writes.clear();
    // With 6-byte entries the first table is 18 bytes long and splits into 8, 8 and 2. The third
    // table then begins its own record at 0xF810 instead of joining the 2 bytes before it.
    EXPECT_EQ(dp::WriteImageTables(radio, starts, counts, 6), dp::kLinkOk);
    EXPECT_EQ(port->writes, (std::vector<Bytes>{MemoryWriteFrame(0xF800, 8, data.ParamImage),
                                                MemoryWriteFrame(0xF808, 8, data.ParamImage),
                                                MemoryWriteFrame(0xF810, 2, data.ParamImage),
                                                MemoryWriteFrame(0xF810, 6, data.ParamImage)}));
    // The image holds 5 at address 0, so a record sent for the empty table would show here.
    EXPECT_EQ(model.Memory()[0], 0);
}

// Write Power's records: the bytes of each Power band's entries grouped by 8-byte block.
std::vector<Bytes> PowerRecords(const dp::ImageBuffer& image, int* bandsWithPoints) {
    const dp::BandTable& power = dp::CalibTable(dp::TableId::Power);
    std::vector<Bytes> expected;
    *bandsWithPoints = 0;
    for (std::size_t band = 0; band < power.counts.size(); ++band) {
        // A band without points has no bytes and gives no record, and its base address is not
        // used.
        if (power.counts[band] == 0) continue;
        ++*bandsWithPoints;
        const std::uint32_t begin = power.imageBases[band];
        // Each point takes four bytes. 14 points from 0xF400 end at 0xF438 and give 7 records.
        const std::uint32_t end = begin + 4u * power.counts[band];
        // The inner loop carries b to the next multiple of 8 or to the band's end. Each band
        // starts afresh, so two bands that share a block give two records for it, just as the
        // command sends them.
        for (std::uint32_t a = begin; a < end;) {
            std::uint32_t b = a;
            while (b < end && b / 8 == a / 8) ++b;
            expected.push_back(MemoryWriteFrame(a, static_cast<int>(b - a), image));
            a = b;
        }
    }
    return expected;
}

TEST_F(TransferTest, WritePowerSendsThePowerTableBandByBand) {
    FillPattern(data.ParamImage, 6);
    ASSERT_EQ(dp::CalibTable(dp::TableId::Power).counts.size(), 9u);
    int bandsWithPoints = 0;
    const std::vector<Bytes> expected = PowerRecords(data.ParamImage, &bandsWithPoints);
    EXPECT_EQ(bandsWithPoints, 7);  // "AM" and "850M" have no points

    EXPECT_EQ(dp::WritePowerCommand(radio).status, dp::kLinkOk);

    EXPECT_EQ(port->writes, expected);
    // Each record is a transaction of its own with two prompts, one when it starts and one when it
    // completes.
    ASSERT_EQ(ui.prompts.size(), 2 * expected.size());
    for (std::size_t i = 0; i < ui.prompts.size(); i += 2) {
        EXPECT_EQ(ui.prompts[i], "……");
        EXPECT_EQ(ui.prompts[i + 1], "Complete");
    }
}

// The refusal must come before the first frame and leave the running mode as it was. Its message
// ends with the name of that mode. Mode 0xFF does not stand in the way.
TEST_F(TransferTest, WritePowerIsRefusedWhileAnotherTestModeRuns) {
    struct Case {
        std::uint8_t mode;
        const char* message;  // nullptr: allowed
    };
    const Case cases[] = {{0x42, "请先结束PTT或开始命令: Sql/Rssi"},
                          {0x40, "请先结束PTT或开始命令: Power"},
                          {0xFF, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        port->writes.clear();
        ui.messages.clear();
        link.CurrentMode = c.mode;

        const dp::LinkStatusCode status = dp::WritePowerCommand(radio).status;

        if (c.message != nullptr) {
            EXPECT_EQ(status, dp::kLinkModeConflict);
            EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(port->writes.empty());
            EXPECT_EQ(link.CurrentMode, c.mode);
        } else {
            EXPECT_EQ(status, dp::kLinkOk);
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_FALSE(port->writes.empty());
        }
    }
}

TEST_F(TransferTest, ModeStartedByATransactionRefusesWritePower) {
    // The mode is set here by an acknowledged record instead of by hand, which shows that a
    // transaction leaves behind the state the refusal looks at.
    ASSERT_EQ(dp::SendTestRecord(radio, 0x41, 0x00), dp::kLinkOk);
    // Drops the frame that started the mode, so that the list shows only what Write Power sends.
    port->writes.clear();

    EXPECT_EQ(dp::WritePowerCommand(radio).status, dp::kLinkModeConflict);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请先结束PTT或开始命令: Rx Tuning"});
    EXPECT_TRUE(port->writes.empty());
}

// A window that reaches the top of the address space ends instead of wrapping around.
TEST_F(TransferTest, WindowAtTheTopOfMemoryEnds) {
    FillPattern(model.Memory(), 7);
    // The second block starts at 0xFFF8, and 8 more is 0x10000, which does not fit in 16 bits. A
    // 16-bit address would wrap to 0, stay below the end and go on without stopping.
    SetWindow(0xFFF0, 0xFFFF);
    ASSERT_EQ(dp::ReadImageWindow(radio), dp::kLinkOk);
    EXPECT_EQ(port->writes, (std::vector<Bytes>{ReadRequest(0xFFF0), ReadRequest(0xFFF8)}));
    // The end is exclusive, but blocks are transferred whole, so the last byte of memory comes in
    // as well.
    EXPECT_EQ(data.ParamImage[0xFFFF], model.Memory()[0xFFFF]);
}

// The frames of a radiosim trace as bytes, without their replies.
std::vector<Bytes> TracedFrames(const fs::path& trace) {
    std::vector<Bytes> frames;
    for (const std::string& text : dptest::TracedFrames(trace.string())) {
        Bytes& frame = frames.emplace_back();
        std::istringstream hex(text);
        // Read into an unsigned, because the stream would take a single character for a
        // std::uint8_t instead of a hex number. Each line of text becomes one frame.
        for (unsigned byte = 0; hex >> std::hex >> byte;)
            frame.push_back(static_cast<std::uint8_t>(byte));
    }
    return frames;
}

// The same transfers over a pseudo-terminal to the radiosim program.
class RadiosimTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.empty()) << "no temporary folder";
        link.ModeNames.FillDefaults();
    }

    // Puts the link option in front of the caller's, so that every radio started here can be
    // reached as "radio" in the test's folder. The caller checks Started() before using the
    // process.
    std::unique_ptr<dptest::RadiosimProcess> StartRadio(std::vector<std::string> options) {
        options.insert(options.begin(), {"--link", (folder_ / "radio").string()});
        auto process = std::make_unique<dptest::RadiosimProcess>(DP_BIN_DIR "/radiosim", options);
        return process;
    }

    // The radio's link opened by name and published as the port search leaves a found port,
    // without the probe frame; null (and a failure) when it does not open.
    std::shared_ptr<dp::SerialPort> OpenFound(const fs::path& linkPath) {
        dp::OpenResult opened = dp::OpenSerialPort(linkPath.string());
        if (opened.port == nullptr) {
            // A function that returns a value cannot use ASSERT, so the failure is recorded here
            // and the caller stops on null.
            ADD_FAILURE() << opened.text;
            return nullptr;
        }
        // The line and the timeouts are set before Publish, so that the link gets a port that is
        // ready for use.
        opened.port->SetLine(true);
        opened.port->SetTimeouts(dp::kFoundTimeouts);
        link.Publish(opened.port, linkPath.string());
        return opened.port;
    }

    dptest::TempDir tmp_;
    // Refers into tmp_, which must therefore be declared before it.
    const fs::path& folder_ = tmp_.path();
    dp::CalibData data;
    dp::LinkState link;
    dptest::RecordingUi ui;
    // Built from the three members above and so declared after them, since members are initialized
    // in the order of their declaration.
    dp::Radio radio{data, link, ui};
};

TEST_F(RadiosimTransferTest, WrittenWindowReadsBackWithTheClearedBlocks) {
    const fs::path trace = folder_ / "trace.txt";
    auto process = StartRadio({"--trace", trace.string()});
    ASSERT_TRUE(process->Started()) << process->Output();
    ASSERT_TRUE(dp::ProbePortsOnce(link, {process->DevicePath()}));
    FillPattern(data.ParamImage, 8);
    const dp::ImageBuffer written = data.ParamImage;

    ASSERT_TRUE(dp::WriteCommand(radio));
    EXPECT_EQ(ui.prompt, "Write success!");
    // Clears the set between the two commands, so that the bytes compared below can only have come
    // from the radio.
    data.ParamImage.fill(0);
    ASSERT_EQ(dp::ReadImageWindow(radio), dp::kLinkOk);
    EXPECT_EQ(ui.prompt, "Read success!");

    for (std::uint32_t a = dp::kWindowStart; a < dp::kWindowEnd; ++a) {
        const bool cleared = a >= kClearStart && a < kClearEnd;
        ASSERT_EQ(data.ParamImage[a], cleared ? 0 : written[a]) << std::hex << a;
    }
    // The program is stopped before its trace is read, so the file covers the whole session.
    EXPECT_EQ(process->Stop(), 0);

    // The session is one probe, 286 window blocks, 4 zero blocks and 286 read requests, 577 frames
    // in this order. An extra frame or a repeated one would make the lists differ.
    std::vector<Bytes> expected{{'W', 0x00, 0x00, 0x00}};  // the probe
    const std::uint8_t zeros[8] = {};
    for (int i = 0; i < kWindowBlocks; ++i) {
        const std::uint32_t a = kFirstBlock + 8 * i;
        expected.push_back(BlockWriteFrame(a, &written[a]));
    }
    for (int i = 0; i < kClearBlocks; ++i) {
        expected.push_back(BlockWriteFrame(kClearStart + 8 * i, zeros));
    }
    for (int i = 0; i < kWindowBlocks; ++i) expected.push_back(ReadRequest(kFirstBlock + 8 * i));
    EXPECT_EQ(TracedFrames(trace), expected);
}

TEST_F(RadiosimTransferTest, WritePowerSendsExactlyThePowerRecords) {
    const fs::path trace = folder_ / "trace.txt";
    auto process = StartRadio({"--trace", trace.string()});
    ASSERT_TRUE(process->Started()) << process->Output();
    ASSERT_TRUE(dp::ProbePortsOnce(link, {process->DevicePath()}));
    FillPattern(data.ParamImage, 9);

    EXPECT_EQ(dp::WritePowerCommand(radio).status, dp::kLinkOk);
    EXPECT_EQ(process->Stop(), 0);

    int bands = 0;
    std::vector<Bytes> expected{{'W', 0x00, 0x00, 0x00}};  // the probe
    // The records come from the same table walk as in the in-process test, so both ways of
    // reaching a radio must send the same frames after the probe.
    for (Bytes& record : PowerRecords(data.ParamImage, &bands)) expected.push_back(record);
    EXPECT_EQ(TracedFrames(trace), expected);
}

TEST_F(RadiosimTransferTest, ShortRepliesFailTheReadCommand) {
    // Here the replies are cut by the radio program itself, so the failure passes through the real
    // serial code and not through a wrapper.
    auto process = StartRadio({"--short-replies"});
    ASSERT_TRUE(process->Started()) << process->Output();
    ASSERT_TRUE(dp::ProbePortsOnce(link, {process->DevicePath()}));

    EXPECT_FALSE(dp::ReadCommand(radio));
    EXPECT_EQ(ui.prompt, "Read fail!");
    EXPECT_FALSE(data.ImageLoaded);
    process->Stop();
}

// ---- what and where a failure is ----------------------------------------------------------

// Inserts one stray byte before the reply of one read, as a noisy line would.
class StrayBytePort : public OneBadReadPort {
public:
    using OneBadReadPort::OneBadReadPort;

private:
    std::size_t BadRead(dp::SerialPort& inner, std::uint8_t* bytes, std::size_t count) override {
        if (count == 0) return inner.Read(bytes, count);
        bytes[0] = 0x00;
        return 1 + inner.Read(bytes + 1, count - 1);
    }
};

// The model spoils the ninth acknowledgement, whose last byte arrives as B4 instead of 4B, with
// all its bits inverted. The text must give the record's address, its number, the total and the
// band.
TEST_F(TransferTest, AWrongAcknowledgementNamesItsRecordAndBand) {
    sim::RadioModel radioWithBadAck(sim::RadioModel::Faults{.corruptAckEvery = 9});
    link.SetPort(std::make_shared<dptest::SimulatedPort>(radioWithBadAck));
    // Counts the 8-byte blocks that each range touches, first and last included. From 0xF400 to
    // 0xF438 the last byte is 0xF437, and the count is 7.
    int records = 0;
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        records += static_cast<int>((range.end - 1) / 8 - range.start / 8 + 1);

    const dp::CommandOutcome outcome = dp::WritePowerCommand(radio);

    EXPECT_EQ(outcome.status, dp::kLinkCommError);
    EXPECT_EQ(ui.prompt, "Communication error");
    // 30M takes seven records (14 points from 0xF400); the ninth is 50M's second.
    EXPECT_EQ(dp::DescribeLinkFailure(outcome.failure),
              "record 0xF440 (9 of " + std::to_string(records) +
                  "), band 50M: the radio answered 06 41 43 B4 instead of 06 41 43 4B");
    // The failure is kept in the link as well as in the outcome, for callers that see only the
    // link.
    EXPECT_EQ(link.LastFailure.band, "50M");
}

// Noise on one data byte: the reply keeps its shape, only a second read can tell.
class FlippedBytePort : public OneBadReadPort {
public:
    using OneBadReadPort::OneBadReadPort;

private:
    std::size_t BadRead(dp::SerialPort& inner, std::uint8_t* bytes, std::size_t count) override {
        const std::size_t got = inner.Read(bytes, count);
        // Flipping a bit always changes the byte, and the length stays as it was, so neither the
        // size nor the header gives the error away.
        if (got > 0) bytes[got - 1] ^= 0x10;
        return got;
    }
};

TEST_F(TransferTest, ReadTwiceFindsAReplyWhoseDataChanged) {
    FillPattern(model.Memory(), 3);
    FillPattern(data.ParamImage, 5);
    const dp::ImageBuffer before = data.ParamImage;
    dp::CommandSafeguards safeguards;
    // The window is read in two full passes and compared. The first pass takes reads 1 to 286, so
    // read 326 is block 40 of the second.
    safeguards.readTwice = true;

    // First pass clean, one data byte changed in the second pass's 40th block.
    link.SetPort(std::make_shared<FlippedBytePort>(port, kWindowBlocks + 40));
    const dp::CommandOutcome changed = dp::ReadCommand(radio, safeguards);
    EXPECT_FALSE(changed);
    EXPECT_EQ(ui.prompt, "Read fail!");
    // Block 40 starts at 0xF400 + 39 * 8 = 0xF538. Only the start of the text is compared, because
    // the bytes that differ follow it.
    EXPECT_EQ(dp::DescribeLinkFailure(changed.failure)
                  .rfind("block 0xF538 (40 of 286): a second "
                         "read brought ",
                         0),
              0u)
        << dp::DescribeLinkFailure(changed.failure);
    // A difference counts as a failed Read: neither pass is stored.
    EXPECT_EQ(data.ParamImage, before);
    EXPECT_FALSE(data.ImageLoaded);

    // Without it both passes agree and the Read goes through.
    link.SetPort(port);
    EXPECT_TRUE(dp::ReadCommand(radio, safeguards));
    EXPECT_EQ(ui.prompt, "Read success!");
    EXPECT_TRUE(std::equal(data.ParamImage.begin() + dp::kWindowStart,
                           data.ParamImage.begin() + dp::kWindowEnd,
                           model.Memory().begin() + dp::kWindowStart));
}

// Stray bytes before the replies of the chosen reads shift their header and data.
class ShiftingPort : public dp::SerialPort {
public:
    ShiftingPort(std::shared_ptr<dp::SerialPort> inner, std::function<bool(int)> shifted)
        : inner_(std::move(inner)), shifted_(std::move(shifted)) {}
    bool IsValid() const override { return inner_->IsValid(); }
    bool SetQueues(std::size_t rx, std::size_t tx) override { return inner_->SetQueues(rx, tx); }
    bool SetLine(bool on) override { return inner_->SetLine(on); }
    bool SetTimeouts(const dp::SerialTimeouts& t) override { return inner_->SetTimeouts(t); }
    bool Purge() override { return inner_->Purge(); }
    std::size_t Write(const std::uint8_t* b, std::size_t n) override { return inner_->Write(b, n); }
    std::size_t Read(std::uint8_t* bytes, std::size_t count) override {
        // The counter moves on before anything else is decided, so Reads() counts plain and
        // shifted reads alike. A request too small for the stray bytes passes unchanged.
        if (!shifted_(++reads_) || count < kStray.size()) return inner_->Read(bytes, count);
        std::copy(kStray.begin(), kStray.end(), bytes);
        // The stray bytes take up part of the space asked for, so the inner port is asked for that
        // much less and the caller's buffer is not overrun.
        return kStray.size() + inner_->Read(bytes + kStray.size(), count - kStray.size());
    }
    void Close() override { inner_->Close(); }
    int Reads() const { return reads_; }

private:
    static constexpr std::array<std::uint8_t, 3> kStray{0x52, 0x00, 0x57};
    std::shared_ptr<dp::SerialPort> inner_;
    std::function<bool(int)> shifted_;
    int reads_ = 0;
};

struct ShiftCase {
    const char* name;
    int shiftedRead;  // the first replies teach the shape: a shifted one among them too
};

class ShiftedReply : public TransferTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShiftedReply, IsReadAgainAndTheRadiosBytesAreKept) {
    FillPattern(model.Memory(), 3);
    // Held here as well as in the link, so that its reads can be counted after the command.
    auto shifting = std::make_shared<ShiftingPort>(
        port, [&](int read) { return read == GetParam().shiftedRead; });
    link.SetPort(shifting);
    ASSERT_TRUE(dp::ReadCommand(radio)) << dp::DescribeLinkFailure(link.LastFailure);
    EXPECT_TRUE(std::equal(data.ParamImage.begin() + dp::kWindowStart,
                           data.ParamImage.begin() + dp::kWindowEnd,
                           model.Memory().begin() + dp::kWindowStart));
    // One read again; two when the shape had been learned from one reply only.
    EXPECT_EQ(shifting->Reads(), kWindowBlocks + (GetParam().shiftedRead <= 2 ? 2 : 1));
}

// The first two cases fall while the shape of a reply is still being learned, the other two after
// it.
INSTANTIATE_TEST_SUITE_P(Reads, ShiftedReply,
                         ::testing::Values(ShiftCase{"First", 1}, ShiftCase{"Second", 2},
                                           ShiftCase{"Third", 3}, ShiftCase{"Fortieth", 40}),
                         dptest::CaseName{});

TEST_F(TransferTest, AReplyShiftedThreeTimesFailsNamingItsBlock) {
    FillPattern(model.Memory(), 3);
    FillPattern(data.ParamImage, 5);
    const dp::ImageBuffer before = data.ParamImage;
    // The 40th block's reply and both of its reads again.
    link.SetPort(
        std::make_shared<ShiftingPort>(port, [](int read) { return read >= 40 && read <= 42; }));
    const dp::CommandOutcome outcome = dp::ReadCommand(radio);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(ui.prompt, "Read fail!");
    // The cause tells stray bytes from a silent or cut reply. Three replies to the same block is
    // where the command gives up, and the set stays as it was.
    EXPECT_EQ(outcome.failure.cause, dp::LinkFailure::Cause::StrayBytes);
    EXPECT_EQ(dp::DescribeLinkFailure(outcome.failure)
                  .rfind("block 0xF538 (40 of 286): 3 replies shifted by stray bytes", 0),
              0u)
        << dp::DescribeLinkFailure(outcome.failure);
    EXPECT_EQ(data.ParamImage, before);
    EXPECT_FALSE(data.ImageLoaded);
}

TEST_F(TransferTest, WritePowerBacksUpTheRadiosTableAndVerifiesWhatItKept) {
    dptest::TempDir dir;
    FillPattern(model.Memory(), 4);
    FillPattern(data.ParamImage, 6);
    // Taken before the write, since the model's memory changes with it. Salts 4 and 6 differ at
    // every byte, so old and new contents cannot be confused.
    const dp::ImageBuffer former = model.Memory();
    const dp::CommandSafeguards safeguards = BackedUpAndVerified(dir);

    const dp::CommandOutcome outcome = dp::WritePowerCommand(radio, safeguards);
    ASSERT_TRUE(outcome) << outcome.backupError;
    EXPECT_TRUE(outcome.verified);
    EXPECT_EQ(ui.prompt, "Verified");

    dp::ParamFileContents kept;
    ASSERT_TRUE(dp::ReadParamFile(outcome.backup, kept).ok);
    for (std::uint32_t a = 0; a < dp::kImageSize; ++a) {
        bool power = false;
        for (const dp::ImageRange& range : dp::PowerTableRanges())
            power = power || (a >= range.start && a < range.end);
        // The backup is a full parameter file: the Power bytes are the radio's former ones, the
        // rest comes from the loaded set.
        ASSERT_EQ(kept.image[a], power ? former[a] : data.ParamImage[a]) << std::hex << a;
    }

    // The radio that drops the write at 0xF420: band 30M, point 9.
    UseRadioLosingWriteAt(0xF420, former);
    const dp::CommandOutcome lost = dp::WritePowerCommand(radio, safeguards);
    // The radio acknowledged the record it dropped, so the link reports success. Only reading back
    // shows the loss, which is why the difference has a field of its own beside the status.
    EXPECT_EQ(lost.status, dp::kLinkOk);
    ASSERT_TRUE(lost.difference);
    EXPECT_EQ(lost.difference->address, 0xF420);
    ASSERT_TRUE(lost.difference->where);
    EXPECT_EQ(lost.difference->where->bandName, "30M");
    // Points are four bytes long and count from one: (0xF420 - 0xF400) / 4 = 8, the ninth point.
    EXPECT_EQ(lost.difference->where->point, 9);
    // The prompt stays at the last record's text and does not become "Verified".
    EXPECT_EQ(ui.prompt, "Complete");
    char text[200];
    std::snprintf(text, sizeof text,
                  "The radio did not keep what was written: Power 30M point 9 (Low) at 0xF420, "
                  "expected 0x%02X, found 0x%02X; %d bytes differ.",
                  data.ParamImage[0xF420], former[0xF420], lost.difference->differingBytes);
    EXPECT_EQ(dp::DescribeDifference(*lost.difference), text);
    int differing = 0;
    // The dropped record covers eight bytes. With salts 6 and 4 all of them differ, beginning with
    // 0xDA expected and 0xD8 found.
    for (std::uint32_t a = 0xF420; a < 0xF428; ++a) differing += data.ParamImage[a] != former[a];
    EXPECT_EQ(lost.difference->differingBytes, differing);
}

TEST_F(TransferTest, WriteKeepsTheRadiosWindowAndReadsItBack) {
    dptest::TempDir dir;
    FillPattern(model.Memory(), 7);
    FillPattern(data.ParamImage, 8);
    const dp::ImageBuffer former = model.Memory();
    const dp::CommandSafeguards safeguards = BackedUpAndVerified(dir);

    const dp::CommandOutcome outcome = dp::WriteCommand(radio, safeguards);
    ASSERT_TRUE(outcome) << outcome.backupError;
    EXPECT_TRUE(outcome.verified);
    EXPECT_EQ(ui.prompt, "Verified");
    // Skips the first sixteen characters of the name and compares the rest, which says when the
    // backup was made in relation to the command.
    EXPECT_EQ(outcome.backup.filename().string().substr(16), "before-write.dat");
    dp::ParamFileContents kept;
    ASSERT_TRUE(dp::ReadParamFile(outcome.backup, kept).ok);
    EXPECT_TRUE(std::equal(former.begin() + dp::kWindowStart, former.begin() + dp::kWindowEnd,
                           kept.image.begin() + dp::kWindowStart));
    // 286 reads for the backup, 290 writes, 286 reads back.
    EXPECT_EQ(port->writes.size(),
              static_cast<std::size_t>(2 * kWindowBlocks + kWindowBlocks + kClearBlocks));

    // The cleared blocks are part of what the radio must hold afterwards.
    UseRadioLosingWriteAt(kClearStart, former);
    const dp::CommandOutcome lost = dp::WriteCommand(radio, safeguards);
    ASSERT_TRUE(lost.difference);
    // The loaded set has other bytes at this address, but the radio is expected to hold 0 there.
    // Verifying against the set alone would report a difference after every good Write.
    EXPECT_EQ(lost.difference->address, kClearStart);
    EXPECT_EQ(lost.difference->expected, 0);
    EXPECT_EQ(ui.prompt, "Write success!");
}

TEST_F(TransferTest, ABackupThatCannotBeMadeWritesNothing) {
    dptest::TempDir dir;
    dptest::WriteBytes(dir / "file", {1});
    dp::CommandSafeguards safeguards;
    // The parent of this folder is a regular file, so the folder cannot be created, whatever
    // rights the test runs with.
    safeguards.backupFolder = dir / "file" / "backups";

    const dp::CommandOutcome outcome = dp::WritePowerCommand(radio, safeguards);
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.backupError.find("nothing was written"), std::string::npos);
    // The third byte of a frame is 0xFF for a read and 0x00 for a write. Reading for the backup is
    // allowed here; changing the radio is not.
    for (const Bytes& frame : port->writes) EXPECT_EQ(frame[2], 0xFF) << "a write went out";
    // The radio answered every read: the Prompt names the backup, not the link.
    EXPECT_EQ(ui.prompt, "Backup not written");
}

// ---- stopping a command early ------------------------------------------------------------

// Passes everything to another port and raises `stop` while write number `at` (1-based) goes
// out, as a Cancel button pressed during that exchange would.
class StoppingPort : public dp::SerialPort {
public:
    StoppingPort(std::shared_ptr<dp::SerialPort> inner, int at, std::atomic<bool>& stop)
        : inner_(std::move(inner)), at_(at), stop_(stop) {}
    bool IsValid() const override { return inner_->IsValid(); }
    bool SetQueues(std::size_t rx, std::size_t tx) override { return inner_->SetQueues(rx, tx); }
    bool SetLine(bool on) override { return inner_->SetLine(on); }
    bool SetTimeouts(const dp::SerialTimeouts& t) override { return inner_->SetTimeouts(t); }
    bool Purge() override { return inner_->Purge(); }
    std::size_t Write(const std::uint8_t* b, std::size_t n) override {
        // Raised before the frame is passed on, so the stop is already set while this exchange
        // runs. The exchange still completes, because a stop is acted on between exchanges.
        if (++writes_ == at_) stop_ = true;
        return inner_->Write(b, n);
    }
    std::size_t Read(std::uint8_t* b, std::size_t n) override { return inner_->Read(b, n); }
    void Close() override { inner_->Close(); }

private:
    std::shared_ptr<dp::SerialPort> inner_;
    int at_;
    int writes_ = 0;
    std::atomic<bool>& stop_;
};

bool FolderIsEmpty(const fs::path& folder) {
    std::error_code ec;
    // A folder that does not exist counts as empty: a stopped command may not have got as far as
    // creating it. The error code keeps both calls from throwing.
    return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

class StopTest : public TransferTest {
protected:
    // The backup reads every block holding a Power byte once.
    static int BackupReads() {
        // A set of block numbers, so a block shared by two bands counts once. The write may send
        // two records for such a block, so reads and records are counted apart.
        std::set<std::uint32_t> blocks;
        for (const dp::ImageRange& range : dp::PowerTableRanges())
            for (std::uint32_t a = range.start; a < range.end; ++a) blocks.insert(a / 8);
        return static_cast<int>(blocks.size());
    }

    // Each call makes a new wrapper whose count starts at zero. It wraps the rig's port, so the
    // frames are still recorded in port->writes.
    void StopAtWrite(int at) { link.SetPort(std::make_shared<StoppingPort>(port, at, stop)); }

    dp::CommandSafeguards Stoppable(const dptest::TempDir& dir, bool verify) {
        dp::CommandSafeguards safeguards;
        safeguards.backupFolder = dir / "backups";
        safeguards.verify = verify;
        // The command gets the address of the same flag that StoppingPort raises, which is how the
        // stop reaches it in the middle of a transfer.
        safeguards.stop = &stop;
        return safeguards;
    }

    std::atomic<bool> stop{false};
};

TEST_F(StopTest, AStoppedReadChangesNothingAndKeepsNoBackup) {
    dptest::TempDir dir;
    FillPattern(model.Memory(), 1);
    FillPattern(data.ParamImage, 2);
    const dp::ImageBuffer before = data.ParamImage;
    // A read request is a write on the port, so this is the fortieth block.
    StopAtWrite(40);

    const dp::CommandOutcome outcome = dp::ReadCommand(radio, Stoppable(dir, false));
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stoppedStep, "read");
    // A stop is not a link failure: the status stays good and the outcome is false only because
    // the command did not finish.
    EXPECT_EQ(outcome.status, dp::kLinkOk);
    EXPECT_EQ(port->writes.size(), 40u);  // the block on the wire came in, no other went out
    EXPECT_EQ(data.ParamImage, before);
    EXPECT_FALSE(data.ImageLoaded);
    EXPECT_TRUE(FolderIsEmpty(dir / "backups"));
    EXPECT_EQ(dp::DescribeStop(outcome), "Stopped during the read; the loaded set is as it was.");
}

TEST_F(StopTest, AStopDuringTheBackupWritesNothing) {
    dptest::TempDir dir;
    FillPattern(model.Memory(), 3);
    FillPattern(data.ParamImage, 4);
    const dp::ImageBuffer former = model.Memory();
    // The backup's read requests come first, so the fifth frame is one of them and no record has
    // gone out yet.
    StopAtWrite(5);

    const dp::CommandOutcome outcome = dp::WritePowerCommand(radio, Stoppable(dir, true));
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stoppedStep, "backup");
    EXPECT_EQ(outcome.recordsWritten, 0);
    // The partly read backup is not kept: the outcome names no file and the folder holds none.
    EXPECT_TRUE(outcome.backup.empty());
    EXPECT_TRUE(FolderIsEmpty(dir / "backups"));
    EXPECT_EQ(port->writes.size(), 5u);
    for (const Bytes& frame : port->writes) EXPECT_EQ(frame[2], 0xFF) << "a write went out";
    EXPECT_EQ(model.Memory(), former);
}

struct StopCase {
    const char* name;
    int stopAtRecord;  // the record on the wire when the stop comes (1-based; 0: the last)
    bool verify;
    const char* step;
};

class StopWritePower : public StopTest, public ::testing::WithParamInterface<StopCase> {};

// Exactly the records before the stop, and the one on the wire, reach the radio.
TEST_P(StopWritePower, WritesTheRecordsBeforeTheStopAndNoOther) {
    dptest::TempDir dir;
    FillPattern(model.Memory(), 5);
    FillPattern(data.ParamImage, 6);
    const dp::ImageBuffer former = model.Memory();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;  // every record, in order
    // Splits each range at the multiples of 8. From 0xF43C the next boundary is (0xF43C / 8 + 1) *
    // 8 = 0xF440, and the end of the range cuts it short if it comes first.
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        for (std::uint32_t a = range.start; a < range.end; a = std::min(range.end, (a / 8 + 1) * 8))
            records.emplace_back(a, std::min(range.end, (a / 8 + 1) * 8));
    const int backupReads = BackupReads();
    const int last = static_cast<int>(records.size());
    const int at = GetParam().stopAtRecord > 0 ? GetParam().stopAtRecord : last;
    // The backup's requests pass through the same port before the first record, so they are added
    // to reach the record wanted.
    StopAtWrite(backupReads + at);

    const dp::CommandOutcome outcome =
        dp::WritePowerCommand(radio, Stoppable(dir, GetParam().verify));
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stoppedStep, GetParam().step);
    // The record on the wire is counted as written, since its exchange completes. With a stop at
    // record 9 the ninth is in the radio and the tenth is not.
    EXPECT_EQ(outcome.recordsWritten, at);
    EXPECT_EQ(outcome.recordsTotal, last);
    EXPECT_FALSE(outcome.verified);
    ASSERT_FALSE(outcome.backup.empty());
    // Starts from the radio's former memory and lays over it only the records reported as written.
    // Comparing the whole memory also shows any byte changed elsewhere.
    dp::ImageBuffer expected = former;
    for (int r = 0; r < outcome.recordsWritten; ++r)
        for (std::uint32_t a = records[r].first; a < records[r].second; ++a)
            expected[a] = data.ParamImage[a];
    for (std::uint32_t a = 0; a < dp::kImageSize; ++a)
        ASSERT_EQ(model.Memory()[a], expected[a]) << std::hex << a;
    dp::ParamFileContents kept;
    ASSERT_TRUE(dp::ReadParamFile(outcome.backup, kept).ok);
    // The backup is complete however early the write stopped, so the former table can be put back
    // from it.
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        for (std::uint32_t a = range.start; a < range.end; ++a) ASSERT_EQ(kept.image[a], former[a]);
    EXPECT_NE(dp::DescribeStop(outcome).find(outcome.backup.string()), std::string::npos);
}

// Record 9 is the second of band 50M, after the seven of 30M. At the last record all the writing
// is done, so the stop is noticed in the verification and the step is "verify", though every
// record was sent.
INSTANTIATE_TEST_SUITE_P(Cases, StopWritePower,
                         ::testing::Values(StopCase{"FirstRecord", 1, true, "write"},
                                           StopCase{"InTheSecondBand", 9, true, "write"},
                                           StopCase{"LastRecord", 0, true, "verify"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven records hold the 14 points of 30M, and the two after them hold four points of 50M, which
// makes the nine.
TEST_F(StopTest, AStoppedWriteNamesTheBandsAndPointsWritten) {
    dptest::TempDir dir;
    const int backupReads = BackupReads();
    StopAtWrite(backupReads + 9);

    const dp::CommandOutcome outcome = dp::WritePowerCommand(radio, Stoppable(dir, true));
    // 30M: 14 points of four bytes from 0xF400; 50M from 0xF438, two points a record.
    EXPECT_EQ(dp::DescribeStop(outcome),
              "Stopped after 9 of " + std::to_string(outcome.recordsTotal) +
                  " records: wrote Power 30M points 1-14, 50M points 1-4; the radio's bytes "
                  "from before are in " +
                  outcome.backup.string() + ".");

    // Write: blocks of the window, named by address.
    stop = false;
    link.SetPort(std::make_shared<StoppingPort>(port, 100, stop));
    dp::CommandSafeguards unsaved;
    // No backup folder is given, so nothing is read first and the hundredth frame is the hundredth
    // record. 100 blocks of 8 bytes from 0xF400 end at 0xF71F.
    unsaved.stop = &stop;
    const dp::CommandOutcome window = dp::WriteCommand(radio, unsaved);
    EXPECT_EQ(window.recordsWritten, 100);
    EXPECT_EQ(dp::DescribeStop(window),
              "Stopped after 100 of 290 records: wrote 0xF400-0xF71F; "
              "no backup was made.");
}

TEST_F(RadiosimTransferTest, AHungUpLineIsReopenedByNameAndTheReadGoesOn) {
    const fs::path linkPath = folder_ / "radio";
    auto process = StartRadio({"--hang-up-after", "40"});
    ASSERT_TRUE(process->Started()) << process->Output();
    // Opened through the link's name and not the device path, because that name is what the lost
    // port is opened by again.
    const std::shared_ptr<dp::SerialPort> opened = OpenFound(linkPath);
    ASSERT_NE(opened, nullptr);

    EXPECT_TRUE(dp::ReadCommand(radio));
    EXPECT_EQ(ui.prompt, "Read success!");
    // A line that was recovered leaves no failure behind, so a later look at the link does not
    // report one.
    EXPECT_FALSE(link.LastFailure.Failed());
    // The same port object carries on: whoever holds it keeps working.
    EXPECT_EQ(link.PortHandle(), opened);
    EXPECT_TRUE(opened->IsValid());
    EXPECT_EQ(process->Stop(), 0);
}

TEST_F(RadiosimTransferTest, APortThatStaysGoneIsNamed) {
    const fs::path linkPath = folder_ / "radio";
    auto process = StartRadio({});
    ASSERT_TRUE(process->Started()) << process->Output();
    const std::shared_ptr<dp::SerialPort> opened = OpenFound(linkPath);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(process->Stop(), 0);  // the radio goes away, and its link with it

    EXPECT_FALSE(dp::ReadCommand(radio));
    EXPECT_EQ(ui.prompt, "Read fail!");
    // The cause is told apart from a reply that did not come, and the text names the port by the
    // name it was opened with.
    EXPECT_EQ(link.LastFailure.cause, dp::LinkFailure::Cause::PortGone);
    EXPECT_EQ(dp::DescribeLinkFailure(link.LastFailure)
                  .rfind("block 0xF400 (1 of 286): the port " + linkPath.string() + " is gone", 0),
              0u)
        << dp::DescribeLinkFailure(link.LastFailure);
    // Three data bytes: the address 0xFC00, low byte first, and one byte to store. A single
    // transaction must notice the lost port just as the window read does; its status is the
    // general communication error, and the cause says that the port is gone.
    dp::CommandRecord record{dp::kCmdMemory, 0x00, 3, {0x00, 0xFC, 0x01}};
    EXPECT_EQ(dp::SendCommandRecords(radio, &record, 1), dp::kLinkCommError);
    EXPECT_EQ(link.LastFailure.cause, dp::LinkFailure::Cause::PortGone);
}

}  // namespace
