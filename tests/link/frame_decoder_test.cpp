// SPDX-License-Identifier: GPL-3.0-or-later
// The serial trace's names for frames and replies, on a table of the frames the system sends
// and the replies the radio gives, including malformed and cut-short ones.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/FrameDecoder.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::PrintTo;
using Bytes = std::vector<std::uint8_t>;

// Checks the texts and sizes that FrameDecoder derives from raw bytes. Sent frames are described
// on their own, while replies are described together with the request they answer, because the
// request tells how long a block must be and which address was asked for. Two tables drive the
// parameterised tests, and the tests after them cover incomplete frames and a decoder without mode
// names. This helper supplies a decoder with the default mode names, which the expected texts rely
// on.
dp::FrameDecoder Decoder() {
    dp::ModeNameMap names;
    names.FillDefaults();
    return dp::FrameDecoder(names);
}

// `name` becomes part of the test's name through CaseName, and GoogleTest accepts no spaces or
// punctuation there, hence the joined words.
struct SentCase {
    const char* name;
    Bytes frame;
    std::string expected;
};

class SentFrames : public testing::TestWithParam<SentCase> {};

TEST_P(SentFrames, AreNamed) {
    const SentCase& c = GetParam();
    // The fourth byte counts the data, and the header before the data takes four bytes: a frame
    // with 0x0A in that place is 14 bytes long.
    EXPECT_EQ(dp::FrameDecoder::SentFrameSize(c.frame), c.frame[3] + 4u);
    EXPECT_EQ(Decoder().DescribeSent(c.frame), c.expected);
}

// Addresses and two-byte values come low byte first: 0x00, 0xF4 is 0xF400. A memory write counts
// its bytes without the address, so len 0x0A means 8 bytes. A block read names its count only when
// it is not 8. The frequency bytes 00 50 62 14 read backwards as 14625000, in 10 Hz units. Sub
// 0x22 without data is a query under cmd 0x42 only; under 0x40 it is a power level that lacks its
// value.
INSTANTIATE_TEST_SUITE_P(
    Table, SentFrames,
    testing::Values(
        SentCase{"Probe", {0x57, 0x00, 0x00, 0x00}, "probe"},
        SentCase{"BlockRead", {0x57, 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08}, "block read 0xF400"},
        SentCase{"BlockReadOtherCount",
                 {0x57, 0xFF, 0xFF, 0x03, 0x10, 0x02, 0x05},
                 "block read 0x0210, 5 bytes"},
        SentCase{"BlockReadWithoutCount",
                 {0x57, 0xFF, 0xFF, 0x02, 0x00, 0xF4},
                 "block read, malformed (len 2)"},
        SentCase{"MemoryWrite",
                 {0x57, 0xFF, 0x00, 0x0A, 0x00, 0xF4, 1, 2, 3, 4, 5, 6, 7, 8},
                 "memory write 0xF400, 8 bytes"},
        SentCase{"MemoryWriteOneByte",
                 {0x57, 0xFF, 0x00, 0x03, 0xD0, 0x0F, 0x31},
                 "memory write 0x0FD0, 1 byte"},
        SentCase{"MemoryWriteWithoutAddress",
                 {0x57, 0xFF, 0x00, 0x01, 0x00},
                 "memory write, malformed (len 1)"},
        SentCase{"PttStart", {0x57, 0x40, 0xFE, 0x01, 0x00}, "PTT start Power"},
        SentCase{"PttEnd", {0x57, 0x20, 0xFE, 0x01, 0xFF}, "PTT end Tx Mod"},
        SentCase{"PttOddValue", {0x57, 0x20, 0xFE, 0x01, 0x07}, "PTT 0x07 Tx Mod"},
        SentCase{"TestStart", {0x57, 0x41, 0xFD, 0x01, 0x00}, "test start Rx Tuning"},
        SentCase{"TestEnd", {0x57, 0x30, 0xFD, 0x01, 0xFF}, "test end Analog Rx"},
        SentCase{"TestWithoutData", {0x57, 0x42, 0xFD, 0x00}, "test without data Sql/Rssi"},
        SentCase{"UnnamedMode", {0x57, 0x55, 0xFE, 0x01, 0x00}, "PTT start cmd 0x55"},
        SentCase{"Frequency",
                 {0x57, 0x40, 0x00, 0x04, 0x00, 0x50, 0x62, 0x14},
                 "Power: frequency 146.25000 MHz"},
        SentCase{"FrequencyNotBcd",
                 {0x57, 0x41, 0x00, 0x04, 0xAB, 0x00, 0x00, 0x00},
                 "Rx Tuning: frequency 0x000000AB, not BCD"},
        SentCase{"SideRight", {0x57, 0x41, 0x0E, 0x01, 0x01}, "Rx Tuning: receiver side right"},
        SentCase{"SideLeft", {0x57, 0x42, 0x0E, 0x01, 0x00}, "Sql/Rssi: receiver side left"},
        SentCase{"BandwidthNarrow", {0x57, 0x42, 0x0F, 0x01, 0xFF}, "Sql/Rssi: bandwidth narrow"},
        SentCase{"PowerLevel", {0x57, 0x40, 0x22, 0x01, 0x5A}, "Power: power level 0x5A (90)"},
        SentCase{"TwoByteSetting",
                 {0x57, 0x20, 0x11, 0x02, 0x34, 0x12},
                 "Tx Mod: MIC fine value 0x1234 (4660)"},
        SentCase{"AnalogRxSetting",
                 {0x57, 0x30, 0x13, 0x02, 0xFF, 0x03},
                 "Analog Rx: AUDIO fine value 0x03FF (1023)"},
        SentCase{"UnknownSub", {0x57, 0x20, 0x44, 0x01, 0x02}, "Tx Mod: sub 0x44 0x02 (2)"},
        SentCase{
            "UnknownSubLongData", {0x57, 0x20, 0x44, 0x03, 1, 2, 3}, "Tx Mod: sub 0x44 3 bytes"},
        SentCase{"SquelchQuery", {0x57, 0x42, 0x21, 0x00}, "squelch reading query"},
        SentCase{"RssiQuery", {0x57, 0x42, 0x22, 0x00}, "signal-strength reading query"},
        SentCase{"PowerLevelIsNoQuery", {0x57, 0x40, 0x22, 0x00}, "Power: power level no data"}),
    dptest::CaseName{});

// `size` is the full length the reply should have, not the number of bytes in `reply`; 0 means
// that its start matches no known kind. Acknowledgements are recognised without a request, so
// theirs is left empty.
struct ReplyCase {
    const char* name;
    Bytes reply;
    Bytes request;  // the frame it answers
    std::size_t size;
    std::string expected;
};

class Replies : public testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, AreSizedAndNamed) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(dp::FrameDecoder::ReplySize(c.reply, c.request), c.size);
    EXPECT_EQ(Decoder().DescribeReply(c.reply, c.request), c.expected);
}

// Asks for 8 bytes at 0xF400. With the reply's four-byte header that makes the 12 bytes expected
// below.
const Bytes kBlockReadF400{0x57, 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08};
// The header repeats the address, low byte first, which lets the decoder compare it with the one
// in the request.
const Bytes kBlockBytes{0x52, 0xFF, 0x00, 0xF4, 1, 2, 3, 4, 5, 6, 7, 8};

// A block's size follows the count in the request: 5 bytes asked gives 4 + 5 = 9. A reading is 6
// bytes, known from its first byte on, so even a single 0x56 is reported as 1 of 6. A block at
// another address is named by its own address, with the requested one added. In the last case the
// first byte alone fixes the size at 12, but the second is not 0xFF, so the text calls it
// unexpected.
INSTANTIATE_TEST_SUITE_P(
    Table, Replies,
    testing::Values(
        ReplyCase{"Acknowledgement", {0x06, 0x41, 0x43, 0x4B}, {}, 4, "acknowledgement"},
        ReplyCase{
            "DamagedAcknowledgement", {0x06, 0x41, 0x43, 0x4A}, {}, 4, "damaged acknowledgement"},
        ReplyCase{"Block", kBlockBytes, kBlockReadF400, 12, "block 0xF400"},
        ReplyCase{"BlockOfAnotherAddress",
                  {0x52, 0xFF, 0x08, 0xF4, 1, 2, 3, 4, 5, 6, 7, 8},
                  kBlockReadF400,
                  12,
                  "block 0xF408 (0xF400 asked)"},
        ReplyCase{"ShortBlock", Bytes(kBlockBytes.begin(), kBlockBytes.begin() + 11),
                  kBlockReadF400, 12, "short reply 11 of 12 bytes"},
        ReplyCase{"BlockOfFiveAsked",
                  {0x52, 0xFF, 0x10, 0x02, 1, 2, 3, 4, 5},
                  {0x57, 0xFF, 0xFF, 0x03, 0x10, 0x02, 0x05},
                  9,
                  "block 0x0210"},
        ReplyCase{"SquelchReading",
                  {0x56, 0x42, 0x21, 0x02, 0xA2, 0x03},
                  {0x57, 0x42, 0x21, 0x00},
                  6,
                  "squelch reading 0x03A2 (930)"},
        ReplyCase{"RssiReading",
                  {0x56, 0x42, 0x22, 0x02, 0x10, 0x00},
                  {0x57, 0x42, 0x22, 0x00},
                  6,
                  "signal-strength reading 0x0010 (16)"},
        ReplyCase{"ReadingHeaderOnly",
                  {0x56, 0x42, 0x21, 0x02},
                  {0x57, 0x42, 0x21, 0x00},
                  6,
                  "short reply 4 of 6 bytes"},
        ReplyCase{"ReadingFirstByteOnly",
                  {0x56},
                  {0x57, 0x42, 0x21, 0x00},
                  6,
                  "short reply 1 of 6 bytes"},
        ReplyCase{"Unexpected", {0x00, 0x11, 0x22}, {}, 0, "unexpected reply"},
        ReplyCase{"BlockHeaderOfNoBlock",
                  {0x52, 0x00, 0x00, 0xF4, 1, 2, 3, 4, 5, 6, 7, 8},
                  kBlockReadF400,
                  12,
                  "unexpected reply"}),
    dptest::CaseName{});

TEST(FrameDecoder, SentFrameSizeWaitsForTheHeader) {
    // Three bytes do not yet include the length byte, so there is no size to give; the caller has
    // to collect at least four.
    EXPECT_FALSE(dp::FrameDecoder::SentFrameSize(Bytes{0x57, 0x00, 0x00}));
    EXPECT_EQ(dp::FrameDecoder::SentFrameSize(Bytes{0x57, 0xFF, 0x00, 0x0A}), 14u);
}

// The text gives the full size only if the header is complete: 0x0A data bytes plus 4 make the 14
// below. With two bytes only the number received is known. Bytes that do not begin with 0x57 are
// not treated as a frame, even if 0x57 follows later.
TEST(FrameDecoder, PartialFramesAreNamedAsCutShort) {
    const dp::FrameDecoder decoder = Decoder();
    EXPECT_EQ(decoder.DescribeSent(Bytes{0x57, 0xFF, 0x00, 0x0A, 0x00, 0xF4}),
              "frame cut short, 6 of 14 bytes");
    EXPECT_EQ(decoder.DescribeSent(Bytes{0x57, 0x00}), "frame cut short, 2 bytes");
    EXPECT_EQ(decoder.DescribeSent(Bytes{0x00, 0x57}), "bytes outside a frame");
}

TEST(FrameDecoder, ModeNamesComeFromTheGivenMap) {
    dp::ModeNameMap names;  // empty: no mode has a name
    const dp::FrameDecoder decoder(names);
    // Without a name the text falls back to the cmd number, even for 0x40, which the default names
    // call "Power".
    EXPECT_EQ(decoder.DescribeSent(Bytes{0x57, 0x40, 0xFE, 0x01, 0x00}), "PTT start cmd 0x40");
}

}  // namespace
