// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ImageTransfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "data/HexText.h"
#include "data/TableMap.h"
#include "data/Validation.h"
#include "link/Command.h"
#include "link/Exchange.h"
#include "link/ReplyShape.h"
#include "link/TransferTexts.h"
#include "link/WireFrames.h"

namespace dp {

namespace {

constexpr std::size_t kReadRequestSize = kFrameHeaderSize + kBlockReadLength;
// The reply is 12 bytes: a 4-byte header that repeats the block's address, then the 8 bytes asked
// for. ReceiveAll waits for exactly this many, so a longer answer shows only as bytes still
// waiting in the port.
constexpr std::size_t kReadReplySize = kFrameHeaderSize + kBlockBytes;
constexpr std::size_t kWriteFrameSize = kFrameHeaderSize + kAddressSize + kBlockBytes;

// The radio needs this long to store a block before it answers.
constexpr std::chrono::milliseconds kBlockWritePause{5};

// After the window, the radio's bytes 0xF7E0..0xF7FF are cleared in four zero blocks.
constexpr std::uint32_t kClearStart = 0xF7E0;
constexpr std::uint32_t kClearEnd = 0xF800;

constexpr int kBlocksPerProgressStep = 15;
constexpr std::size_t kProgressWidth = 8;

constexpr const char* kReadNoPortText = "Port Invail";
constexpr const char* kReadSuccessText = "Read success!";
constexpr const char* kWriteNoPortText = "Port Invalid";
constexpr const char* kWriteSuccessText = "Write success!";

constexpr const char* kStepRead = "Read";
constexpr const char* kStepWrite = "Write";

std::uint8_t Low(std::uint32_t address) { return static_cast<std::uint8_t>(address & 0xFF); }
std::uint8_t High(std::uint32_t address) {
    return static_cast<std::uint8_t>((address >> 8) & 0xFF);
}

// Image bytes are addressed modulo 64 KiB, as the radio's 16-bit addresses are.
std::uint8_t ImageByte(const ImageBuffer& image, std::uint32_t address) {
    // For example, address 0x10002 reads image[0x0002]. The wrap keeps the index in range when a
    // block runs past the top address.
    return image[address % kImageSize];
}

// Returns null when there is no port or it is not usable, so callers need one test. The shared_ptr
// they hold keeps the port object alive for the whole transfer, even if the link drops its own
// handle meanwhile.
std::shared_ptr<SerialPort> UsablePort(const LinkState& link) {
    std::shared_ptr<SerialPort> port = link.PortHandle();
    if (!port || !port->IsValid()) return nullptr;
    return port;
}

// Prepares the "which block" half of a failure before the exchange runs: the address and a 1-based
// index of total. SendAll, ReceiveAll or NoteWrongAnswer add the cause when something goes wrong.
LinkFailure BlockFailure(std::uint32_t address, int index, int total) {
    LinkFailure failure;
    failure.step = LinkFailure::Step::Block;
    failure.address = static_cast<std::uint16_t>(address);
    failure.index = index;
    failure.total = total;
    return failure;
}

// Rounds up, counting blocks from start itself and not from 8-byte boundaries: 0x0004 to 0x000D is
// 9 bytes, (9 + 7) / 8 = 2 blocks. The comparison comes first because end - start is unsigned and
// would wrap for a reversed range. RecordsOfRange counts differently, by boundaries.
int BlocksOf(std::uint32_t start, std::uint32_t end) {
    return end > start ? static_cast<int>((end - start + kBlockBytes - 1) / kBlockBytes) : 0;
}

// A reply found shifted is read again this often before the transfer fails on its block.
constexpr int kRereads = 2;
// Before a reply is read again, stray bytes still on their way are let arrive and discarded.
constexpr std::chrono::milliseconds kSettleTime{20};

// What a block read saw of stray bytes, beside its reply.
struct BlockCheck {
    ReplyShape::Header header{};
    bool earlierFollowed = false;  // bytes were waiting before the request: the last reply had more
    bool outOfShape = false;       // the header broke the shape, or more bytes followed the reply
};

// Blocks are counted in 32 bits so that a window reaching 0xFFFF ends instead of wrapping.
// The image takes the block's bytes only from a reply in shape.
bool ReadBlock(SerialPort& port, ImageBuffer& image, std::uint32_t address, const ReplyShape& shape,
               BlockCheck& check, LinkFailure& failure) {
    const std::array<std::uint8_t, kReadRequestSize> request{
        kFrameStart,  kCmdMemory,    kSubBlockRead, kBlockReadLength,
        Low(address), High(address), kBlockBytes};
    std::array<std::uint8_t, kReadReplySize> reply{};
    // ExchangeReopening may run this function a second time after a reopen, so findings of the
    // first attempt must not survive into the next.
    check = BlockCheck{};
    // Must be asked before the purge, which discards the very bytes that show the previous reply
    // was longer than it should be.
    check.earlierFollowed = port.Waiting() > 0;
    port.Purge();
    if (!SendAll(port, request, failure)) return false;
    if (!ReceiveAll(port, reply, failure)) return false;
    std::copy_n(reply.begin(), ReplyShape::kHeaderSize, check.header.begin());
    // The reply is out of shape if its header does not fit the shape for this address, or if bytes
    // are still waiting once the full 12 have been taken.
    check.outOfShape =
        !shape.Fits(check.header, {Low(address), High(address)}) || port.Waiting() > 0;
    if (check.outOfShape) {
        // True means only that the exchange itself completed, so that ExchangeReopening does not
        // take a shifted reply for a link failure. The image is left as it was; the caller must
        // look at check.outOfShape, and finds the rejected bytes in failure.answer.
        failure.answer.assign(reply.begin(), reply.end());
        return true;
    }
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        image[(address + i) % kImageSize] = reply[kFrameHeaderSize + i];
    }
    return true;
}

// Sends one 14-byte frame (4 header, 2 address, 8 data) and succeeds only on the exact
// acknowledgement. A full but different answer is noted in `failure` and returns false, so the
// block is not counted as written.
bool WriteBlock(SerialPort& port, std::uint32_t address,
                const std::array<std::uint8_t, kBlockBytes>& bytes, LinkFailure& failure) {
    std::array<std::uint8_t, kWriteFrameSize> frame{kFrameStart,     kCmdMemory,
                                                    kSubMemoryWrite, kAddressSize + kBlockBytes,
                                                    Low(address),    High(address)};
    // The initializer above fills the first 6 bytes; the block goes in behind the address, at
    // offset 4 + 2.
    std::copy(bytes.begin(), bytes.end(), frame.begin() + kFrameHeaderSize + kAddressSize);
    std::array<std::uint8_t, 4> answer{};
    port.Purge();
    if (!SendAll(port, frame, failure)) return false;
    std::this_thread::sleep_for(kBlockWritePause);
    if (!ReceiveAll(port, answer, failure)) return false;
    if (answer != kAck) NoteWrongAnswer(answer, failure);
    return answer == kAck;
}

// Adds [start, end) to the written ranges, joined to the last one when they adjoin.
void NoteWritten(std::vector<ImageRange>& written, std::uint32_t start, std::uint32_t end) {
    // Only the last range is compared, which is enough for blocks that arrive in rising order:
    // 0xF7E0..0xF7E8 followed by 0xF7E8..0xF7F0 becomes the one range 0xF7E0..0xF7F0.
    if (!written.empty() && written.back().end == start)
        written.back().end = end;
    else
        written.push_back({start, end});
}

// Block transfers are no transactions: they leave LinkStatus alone and report through their
// return value, LastFailure and the Prompt's text and detail.
LinkStatusCode Fail(Radio& radio, const char* prompt, LinkFailure failure) {
    radio.ui.SetPrompt(prompt);
    // The text has to be made before the next line moves `failure` away.
    radio.ui.SetPromptDetail(DescribeLinkFailure(failure));
    radio.link.LastFailure = std::move(failure);
    return kLinkCommError;
}

LinkStatusCode NoPort(Radio& radio, const char* prompt) {
    radio.ui.SetPrompt(prompt);
    radio.link.LastFailure = LinkFailure::Of(LinkFailure::Cause::NoPort);
    return kLinkNoPort;
}

LinkStatusCode Succeed(Radio& radio) {
    // Clears what an earlier transfer left, so that LastFailure does not outlive a transfer that
    // went through.
    radio.link.LastFailure = {};
    return kLinkOk;
}

// Reads the blocks of [start, end) into `into`, one exchange each; `prompts` shows the
// progress bar and failure in the Prompt field. A stop ends it with kLinkOk and stop.Hit():
// `into` then holds only part of the blocks.
LinkStatusCode ReadBlocksInto(Radio& radio, SerialPort& port,
                              const std::vector<std::uint32_t>& blocks, ImageBuffer& into,
                              const char* step, bool prompts, TransferStop& stop) {
    const std::string portName = radio.link.PortName();
    const int total = static_cast<int>(blocks.size());
    // Both ways store LastFailure and return kLinkCommError; with `prompts` false the Prompt field
    // keeps what it showed.
    auto failed = [&](LinkFailure failure) {
        if (!prompts) {
            radio.link.LastFailure = std::move(failure);
            return kLinkCommError;
        }
        return Fail(radio, kReadFailText, std::move(failure));
    };
    // The shape is learned anew in each run, from accepted replies only, and later headers are
    // held against it.
    ReplyShape shape;
    // Counted per block and kept when the loop steps back, so a port that keeps delivering stray
    // bytes cannot make it go back and forth without end.
    std::vector<int> rereads(blocks.size(), 0);
    std::size_t i = 0;
    while (i < blocks.size()) {
        // Asked before each attempt, re-reads included, so a stop falls between exchanges and does
        // not cut a reply in half.
        if (stop.Now()) return kLinkOk;
        const std::uint32_t a = blocks[i];
        LinkFailure failure = BlockFailure(a, static_cast<int>(i) + 1, total);
        BlockCheck check;
        // The whole request and reply run inside the lambda, so after a reopen the block is asked
        // for again from the start. False here means the link failed; a shifted reply comes back
        // as true and is judged below.
        if (!ExchangeReopening(port, portName, failure,
                               [&] { return ReadBlock(port, into, a, shape, check, failure); }))
            return failed(std::move(failure));
        // Bytes after the last reply may have shifted its data as well; and a shape learned
        // from one reply may have been learned from the shifted one.
        const bool earlier =
            i > 0 && (check.earlierFollowed || (check.outOfShape && shape.Learned() == 1));
        if (!check.outOfShape && !earlier) {
            // Reached only when neither this reply nor the one before is in doubt. Learning sooner
            // would let a shifted header become the measure for the rest of the run. The count
            // shown can fall again if the next request finds this reply was followed by more
            // bytes.
            shape.Learn(check.header, {Low(a), High(a)});
            ++i;
            if (prompts) radio.ui.SetPrompt(ProgressText(static_cast<int>(i)));
            radio.ui.Progress(step, static_cast<int>(i), total);
            continue;
        }
        // An out-of-shape reply counts against its own block; otherwise the doubt came from bytes
        // waiting before the request and counts against the block before. Reading i = 5 in shape
        // but with bytes waiting first blames block 4, and both are read again.
        const std::size_t blamed = check.outOfShape ? i : i - 1;
        // With kRereads = 2 the first and second rejections lead to another read and the third
        // ends the transfer, which is why `got` reports kRereads + 1 = 3 replies.
        if (++rereads[blamed] > kRereads) {
            LinkFailure shifted = BlockFailure(blocks[blamed], static_cast<int>(blamed) + 1, total);
            shifted.cause = LinkFailure::Cause::StrayBytes;
            shifted.got = static_cast<std::size_t>(kRereads + 1);
            // ReadBlock stores these bytes only for an out-of-shape reply, and they belong to the
            // block at i, which in that case is the blamed one.
            shifted.answer = std::move(failure.answer);
            return failed(std::move(shifted));
        }
        if (earlier) {
            // With one reply learned, the shape came from the very reply now in doubt, so it must
            // go or the re-read would be measured against it. A shape confirmed by more replies is
            // kept.
            if (shape.Learned() <= 1) shape.Forget();
            --i;
        }
        // What is left of the rejected reply tells nothing of the one before it.
        std::this_thread::sleep_for(kSettleTime);
        // The purge drops only what has already arrived, hence the pause before it. Leftovers
        // would otherwise set earlierFollowed on the next attempt and put the blame on the
        // preceding block.
        port.Purge();
    }
    return Succeed(radio);
}

// Starts at `start` without aligning it, and the last block may reach past `end`: 0xFFF0 to 0xFFFF
// gives 0xFFF0 and 0xFFF8. An empty or reversed range gives no blocks.
std::vector<std::uint32_t> BlocksOfRange(std::uint32_t start, std::uint32_t end) {
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t a = start; a < end; a += kBlockBytes) blocks.push_back(a);
    return blocks;
}

// Counts the records of the range writers across tables, so that a failure says n of N, and
// keeps what they wrote. A stop ends a range with kLinkOk before its next record.
class RecordWriter {
public:
    // Keeps a reference to the radio and a plain pointer to the stop, owning neither; both must
    // outlive the writer. `total` has to be counted beforehand by the same rules Range cuts by, or
    // "n of N" comes out wrong.
    RecordWriter(Radio& radio, int total, TransferStop* stop = nullptr)
        : radio_(radio), total_(total), stop_(stop) {}

    // Each range is kept apart in Written(): a table band's bytes end where the next begin.
    LinkStatusCode Range(std::uint32_t start, std::uint32_t end) {
        std::uint32_t a = start;
        while (a < end) {
            if (Stopped()) return kLinkOk;
            const std::uint32_t r = a % kBlockBytes;
            // Records are cut at 8-byte boundaries, and the first and last may be shorter. From
            // 0x1006 to 0x1013 they are 2 bytes at 0x1006 (r = 6), 8 at 0x1008 and 3 at 0x1010.
            // RecordsOfRange gives the same 3.
            const std::uint32_t n = (a - r + kBlockBytes > end) ? end - a : kBlockBytes - r;
            CommandRecord record;
            record.cmd = kCmdMemory;
            record.sub = kSubMemoryWrite;
            // n is at most 8, so with the address the length reaches at most 10, the capacity of
            // CommandRecord::data.
            record.len = static_cast<std::uint8_t>(n + kAddressSize);
            record.data[0] = Low(a);
            record.data[1] = High(a);
            for (std::uint32_t i = 0; i < n; ++i) {
                record.data[kAddressSize + i] = ImageByte(radio_.data.ParamImage, a + i);
            }
            const LinkStatusCode status = SendCommandRecords(radio_, &record, 1);
            if (status != kLinkOk) {
                // SendCommandRecords was given a single record and can count no further than that.
                // The position is replaced by the one in the whole job, and the detail text is
                // made again to show it. Failures of another step keep their own numbers.
                LinkFailure& failure = radio_.link.LastFailure;
                if (failure.step == LinkFailure::Step::Record && failure.Failed()) {
                    failure.index = done_ + 1;
                    failure.total = total_;
                    radio_.ui.SetPromptDetail(DescribeLinkFailure(failure));
                }
                return status;
            }
            // Counted and noted only after the record was acknowledged, so Done() and Written()
            // tell what the radio confirmed even when a later record fails.
            ++done_;
            // The first record of a call opens a new range and later ones extend it. Comparing
            // with `start`, not with the previous end, is what keeps adjoining bands separate.
            if (a == start)
                written_.push_back({a, a + n});
            else
                written_.back().end = a + n;
            radio_.ui.Progress(kStepWrite, done_, total_);
            a += n;
        }
        return kLinkOk;
    }

    // Range returns kLinkOk on a stop as well as on completion, so callers that loop over ranges
    // need this to tell the two apart. Without a TransferStop it is false.
    bool Stopped() { return stop_ != nullptr && stop_->Now(); }
    int Done() const { return done_; }
    int Total() const { return total_; }
    const std::vector<ImageRange>& Written() const { return written_; }

private:
    Radio& radio_;
    int total_;
    TransferStop* stop_;
    int done_ = 0;
    std::vector<ImageRange> written_;
};

// The end is exclusive: start 0x1000 with 5 entries of 16 bytes gives 0x1050. The product is taken
// in 64 bits before it is added.
std::uint32_t TableEnd(std::uint16_t start, int count, int entrySize) {
    return static_cast<std::uint16_t>(start + static_cast<std::int64_t>(entrySize) * count);
}

}  // namespace

// Counts the 8-byte blocks the range touches, not its bytes divided by 8: 0x0006 to 0x000A is only
// 4 bytes but crosses a boundary, so 9 / 8 - 6 / 8 + 1 = 2 records. Using end - 1 keeps an end on
// a boundary from adding an empty record.
int RecordsOfRange(std::uint32_t start, std::uint32_t end) {
    return end > start ? static_cast<int>((end - 1) / kBlockBytes - start / kBlockBytes + 1) : 0;
}

std::string ProgressText(int blocksSoFar) {
    const std::size_t shown = static_cast<std::size_t>((blocksSoFar / kBlocksPerProgressStep) %
                                                       static_cast<int>(kProgressWidth));
    return std::string(kProgressWidth, '=').substr(0, shown);
}

LinkStatusCode ReadImageWindow(Radio& radio) {
    return ReadImageBlocks(radio, radio.link.ImageWindowStart, radio.link.ImageWindowEnd);
}

// kLinkOk covers both a complete read and a stopped one; the caller tells them apart with
// stop.Hit(). An empty range reads nothing and still ends as a success, provided there is a usable
// port.
LinkStatusCode ReadImageBlocks(Radio& radio, std::uint16_t start, std::uint16_t end,
                               TransferStop& stop) {
    std::shared_ptr<SerialPort> port = UsablePort(radio.link);
    if (!port) return NoPort(radio, kReadNoPortText);
    port->Purge();
    // The blocks go into a scratch copy that replaces ParamImage only once every block has
    // arrived: a Read cut short must not mix the radio's first blocks into the loaded set.
    auto scratch = std::make_unique<ImageBuffer>(radio.data.ParamImage);
    const LinkStatusCode status =
        ReadBlocksInto(radio, *port, BlocksOfRange(start, end), *scratch, kStepRead, true, stop);
    if (status != kLinkOk || stop.Hit()) return status;
    // The scratch began as a copy of ParamImage, so bytes outside the blocks read keep their
    // loaded values.
    radio.data.ParamImage = *scratch;
    radio.ui.SetPrompt(kReadSuccessText);
    return kLinkOk;
}

// Writes the window from ParamImage, then the zero blocks, one acknowledged block at a time.
// Unlike a read it cannot be undone: after a stop or failure the radio holds the blocks listed in
// `sent`. A stop returns kLinkOk without the success prompt.
LinkStatusCode WriteImageWindow(Radio& radio, TransferStop& stop, RecordsWritten& sent) {
    sent = {};
    // These two refer into `sent`, so it is up to date at every return below without being copied
    // out. The total is set before the port is checked, so even a missing port reports 0 of N.
    int& blocks = sent.done;
    std::vector<ImageRange>& written = sent.ranges;
    const int total = sent.total =
        BlocksOf(radio.link.ImageWindowStart, radio.link.ImageWindowEnd) +
        BlocksOf(kClearStart, kClearEnd);
    std::shared_ptr<SerialPort> port = UsablePort(radio.link);
    if (!port) return NoPort(radio, kWriteNoPortText);
    port->Purge();
    const std::string portName = radio.link.PortName();
    auto exchange = [&](std::uint32_t address, const std::array<std::uint8_t, kBlockBytes>& bytes) {
        LinkFailure failure = BlockFailure(address, blocks + 1, total);
        // The port is reopened at most once for each block, and the same block is then sent again;
        // writing the same bytes to the same address twice leaves the same content.
        if (!ExchangeReopening(*port, portName, failure,
                               [&] { return WriteBlock(*port, address, bytes, failure); })) {
            Fail(radio, kWriteFailText, std::move(failure));
            return false;
        }
        NoteWritten(written, address, address + kBlockBytes);
        // The count is raised inside this argument, so this line must stay ahead of the Progress
        // call, which shows the new value.
        radio.ui.SetPrompt(ProgressText(++blocks));
        radio.ui.Progress(kStepWrite, blocks, total);
        return true;
    };
    for (std::uint32_t a = radio.link.ImageWindowStart; a < radio.link.ImageWindowEnd;
         a += kBlockBytes) {
        if (stop.Now()) return kLinkOk;
        std::array<std::uint8_t, kBlockBytes> bytes{};
        for (std::size_t i = 0; i < kBlockBytes; ++i) {
            bytes[i] = ImageByte(radio.data.ParamImage, a + i);
        }
        if (!exchange(a, bytes)) return kLinkCommError;
    }
    // Starts only after the whole window was acknowledged. ParamImage is not changed to match;
    // ImageAfterWindowWrite gives the image to compare with.
    for (std::uint32_t a = kClearStart; a < kClearEnd; a += kBlockBytes) {
        if (stop.Now()) return kLinkOk;
        // The empty braces make a block of eight zero bytes.
        if (!exchange(a, {})) return kLinkCommError;
    }
    radio.ui.SetPrompt(kWriteSuccessText);
    return Succeed(radio);
}

LinkStatusCode ReadImageBlocks(Radio& radio, std::uint16_t start, std::uint16_t end) {
    TransferStop never;
    return ReadImageBlocks(radio, start, end, never);
}

// For callers that need the status alone: the list of what was written is dropped.
LinkStatusCode WriteImageWindow(Radio& radio) {
    TransferStop never;
    RecordsWritten sent;
    return WriteImageWindow(radio, never, sent);
}

// The clearing comes last in a window write, so zeros win over whatever the image holds there.
// Comparing the radio with the plain image would report those bytes as differing wherever they are
// not zero.
std::unique_ptr<ImageBuffer> ImageAfterWindowWrite(const ImageBuffer& image) {
    auto expected = std::make_unique<ImageBuffer>(image);
    for (std::uint32_t a = kClearStart; a < kClearEnd; ++a) (*expected)[a] = 0;
    return expected;
}

LinkStatusCode WriteImageRange(Radio& radio, std::uint16_t start, std::uint16_t end) {
    return RecordWriter(radio, RecordsOfRange(start, end)).Range(start, end);
}

namespace {

// Must skip and limit exactly as WriteTablesWith does: tables without a count in both lists,
// counts of zero or less, and entry sizes of zero or less add nothing. If the two drift apart,
// progress and failure positions no longer match the records sent.
int TableRecords(std::span<const std::uint16_t> starts, std::span<const int> counts,
                 int entrySize) {
    const std::size_t tables = std::min(starts.size(), counts.size());
    if (entrySize <= 0) return 0;
    int total = 0;
    for (std::size_t i = 0; i < tables; ++i)
        if (counts[i] > 0)
            total += RecordsOfRange(starts[i], TableEnd(starts[i], counts[i], entrySize));
    return total;
}

LinkStatusCode WriteTablesWith(RecordWriter& writer, std::span<const std::uint16_t> starts,
                               std::span<const int> counts, int entrySize) {
    const std::size_t tables = std::min(starts.size(), counts.size());
    if (entrySize <= 0) return kLinkOk;
    for (std::size_t i = 0; i < tables; ++i) {
        if (counts[i] <= 0) continue;
        // Range ends a stop with kLinkOk, so the loop has to ask again before going on to the next
        // table.
        if (writer.Stopped()) return kLinkOk;
        const LinkStatusCode status =
            writer.Range(starts[i], TableEnd(starts[i], counts[i], entrySize));
        if (status != kLinkOk) return status;
    }
    return kLinkOk;
}

}  // namespace

LinkStatusCode WriteImageTables(Radio& radio, std::span<const std::uint16_t> starts,
                                std::span<const int> counts, int entrySize) {
    // A single writer serves all the tables, so the numbering runs on from one to the next.
    RecordWriter writer(radio, TableRecords(starts, counts, entrySize));
    return WriteTablesWith(writer, starts, counts, entrySize);
}

// Writes `width` bytes out of each entry and leaves the bytes between untouched. With a table at
// 0x2000, stride 16 and width 2, entry 3 is sent as 0x2030 to 0x2032. Each field takes at least
// one record of its own, even when two share an 8-byte block.
LinkStatusCode WriteImageFields(Radio& radio, std::span<const std::uint16_t> starts,
                                std::span<const int> counts, int stride, int width) {
    if (width <= 0) return kLinkOk;
    const std::size_t tables = std::min(starts.size(), counts.size());
    auto field = [&](std::size_t i, int k) {
        return static_cast<std::uint16_t>(starts[i] + static_cast<std::int64_t>(stride) * k);
    };
    // This first pass walks the same fields as the sending loop below, because the writer needs
    // the total before its first record.
    int total = 0;
    for (std::size_t i = 0; i < tables; ++i)
        for (int k = 0; k < counts[i]; ++k)
            total += RecordsOfRange(field(i, k), static_cast<std::uint16_t>(field(i, k) + width));
    RecordWriter writer(radio, total);
    for (std::size_t i = 0; i < tables; ++i) {
        for (int k = 0; k < counts[i]; ++k) {
            const LinkStatusCode status =
                writer.Range(field(i, k), static_cast<std::uint16_t>(field(i, k) + width));
            if (status != kLinkOk) return status;
        }
    }
    return kLinkOk;
}

// Gives one range per band that has points, in table and band order. Adjoining bands are not
// merged, in line with what RecordWriter::Written() returns.
std::vector<ImageRange> TableRanges(std::span<const TableId> tables) {
    std::vector<ImageRange> ranges;
    for (const TableId id : tables) {
        const BandTable& table = CalibTable(id);
        for (std::size_t band = 0; band < table.counts.size(); ++band) {
            if (!IsBandWithPoints(table, band)) continue;
            const std::uint32_t start = table.imageBases[band];
            ranges.push_back(
                {start, TableEnd(table.imageBases[band], table.counts[band], table.entrySize)});
        }
    }
    return ranges;
}

std::vector<ImageRange> PowerTableRanges() {
    constexpr std::array<TableId, 1> kPower{TableId::Power};
    return TableRanges(kPower);
}

// Counts the records of all tables first, then sends them through one writer. A stop comes back as
// kLinkOk with sent.done below sent.total, so the status alone does not prove that everything was
// written.
LinkStatusCode WriteTableRecords(Radio& radio, std::span<const TableId> tables, TransferStop& stop,
                                 RecordsWritten& sent) {
    int total = 0;
    for (const TableId id : tables) {
        const BandTable& table = CalibTable(id);
        total += TableRecords(table.imageBases, table.counts, table.entrySize);
    }
    RecordWriter writer(radio, total, &stop);
    LinkStatusCode status = kLinkOk;
    for (const TableId id : tables) {
        const BandTable& table = CalibTable(id);
        status = WriteTablesWith(writer, table.imageBases, table.counts, table.entrySize);
        if (status != kLinkOk) break;
    }
    // Filled in before the status is looked at, so a failed write also reports the records the
    // radio had acknowledged.
    sent.done = writer.Done();
    sent.total = writer.Total();
    sent.ranges = writer.Written();
    if (status == kLinkOk) return status;
    // The failed record's band, as the page names it.
    for (const TableId id : tables)
        if (auto where = LocateImageAddress(id, radio.link.LastFailure.address)) {
            // The detail was already shown without a band, since the writer knows only addresses;
            // it is made again once the band is found. The first table that holds the address
            // decides.
            radio.link.LastFailure.band = where->bandName;
            radio.ui.SetPromptDetail(DescribeLinkFailure(radio.link.LastFailure));
            break;
        }
    return status;
}

std::vector<ImageRange> FieldRanges(TableId table, int fieldOffset, int width) {
    const BandTable& geometry = CalibTable(table);
    std::vector<ImageRange> ranges;
    for (std::size_t band = 0; band < geometry.counts.size(); ++band)
        for (int point = 0; point < geometry.counts[band]; ++point) {
            // Base plus whole entries plus the field's place in its entry: base 0x3000, entries of
            // 16 bytes, point 2 and offset 4 give 0x3024, and a width of 2 ends the range at
            // 0x3026.
            const std::uint32_t start =
                geometry.imageBases[band] + geometry.entrySize * point + fieldOffset;
            ranges.push_back({start, start + static_cast<std::uint32_t>(width)});
        }
    return ranges;
}

// Sends the ranges FieldRanges lists, so the neighbouring fields of each point stay as the radio
// has them. Stops, counts and failures are reported as in WriteTableRecords.
LinkStatusCode WriteFieldRecords(Radio& radio, TableId table, int fieldOffset, int width,
                                 TransferStop& stop, RecordsWritten& sent) {
    const std::vector<ImageRange> ranges = FieldRanges(table, fieldOffset, width);
    int total = 0;
    for (const ImageRange& range : ranges) total += RecordsOfRange(range.start, range.end);
    RecordWriter writer(radio, total, &stop);
    LinkStatusCode status = kLinkOk;
    for (const ImageRange& range : ranges) {
        // Needed beside the check inside Range, whose kLinkOk on a stop would otherwise let the
        // loop go on to the next field.
        if (writer.Stopped()) break;
        status = writer.Range(static_cast<std::uint16_t>(range.start),
                              static_cast<std::uint16_t>(range.end));
        if (status != kLinkOk) break;
    }
    sent.done = writer.Done();
    sent.total = writer.Total();
    sent.ranges = writer.Written();
    if (status == kLinkOk) return status;
    if (auto where = LocateImageAddress(table, radio.link.LastFailure.address)) {
        radio.link.LastFailure.band = where->bandName;
        radio.ui.SetPromptDetail(DescribeLinkFailure(radio.link.LastFailure));
    }
    return status;
}

// Reads whole blocks but hands over only the bytes of the ranges, and only when every block
// arrived; after a failure or a stop `into` is unchanged. The Prompt is not touched, and failures
// go to LastFailure.
LinkStatusCode ReadRadioRanges(Radio& radio, std::span<const ImageRange> ranges, ImageBuffer& into,
                               const char* step, TransferStop& stop) {
    std::shared_ptr<SerialPort> port = UsablePort(radio.link);
    if (!port) {
        radio.link.LastFailure = LinkFailure::Of(LinkFailure::Cause::NoPort);
        return kLinkNoPort;
    }
    // Each 8-byte block that holds a byte of a range, once, in address order.
    std::vector<std::uint32_t> blocks;
    // Starts are rounded down to a block boundary: 0x3024..0x3026 asks for the block at 0x3020. A
    // neighbouring range 0x3026..0x302A adds 0x3020 again and 0x3028.
    for (const ImageRange& range : ranges)
        for (std::uint32_t a = range.start - range.start % kBlockBytes; a < range.end;
             a += kBlockBytes)
            blocks.push_back(a);
    // std::unique drops only equal neighbours, so the sort must come first. In the example above,
    // three entries become two, and no block is read twice.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    // Bytes of the blocks outside the ranges are put back as they were.
    auto scratch = std::make_unique<ImageBuffer>(into);
    port->Purge();
    const LinkStatusCode status = ReadBlocksInto(radio, *port, blocks, *scratch, step, false, stop);
    // A stopped read also has status kLinkOk, so without the second test a partly filled scratch
    // would be copied out.
    if (status != kLinkOk || stop.Hit()) return status;
    for (const ImageRange& range : ranges)
        for (std::uint32_t a = range.start; a < range.end; ++a)
            into[a % kImageSize] = (*scratch)[a % kImageSize];
    return kLinkOk;
}

LinkStatusCode ReadRadioRanges(Radio& radio, std::span<const ImageRange> ranges, ImageBuffer& into,
                               const char* step) {
    TransferStop never;
    return ReadRadioRanges(radio, ranges, into, step, never);
}

// Compares only bytes inside the ranges and returns nullopt when they agree. The address and
// values are those of the first difference in the order of the ranges, while the count covers them
// all; a byte lying in two ranges counts twice.
std::optional<WriteDifference> FindDifference(const ImageBuffer& expected, const ImageBuffer& found,
                                              std::span<const ImageRange> ranges) {
    std::optional<WriteDifference> difference;
    for (const ImageRange& range : ranges) {
        for (std::uint32_t a = range.start; a < range.end; ++a) {
            const std::size_t i = a % kImageSize;
            if (expected[i] == found[i]) continue;
            if (!difference) {
                // The count starts at 0 because the increment below runs for this first byte too.
                difference = WriteDifference{static_cast<std::uint16_t>(i), expected[i], found[i],
                                             0, LocateImageAddress(static_cast<std::uint16_t>(i))};
            }
            ++difference->differingBytes;
        }
    }
    return difference;
}

// The place name is left out when the address lies in no known table; the raw address is given
// either way. The values shown belong to the first differing byte, and the closing count tells how
// many there are.
std::string DescribeDifference(const WriteDifference& d) {
    std::string text = "The radio did not keep what was written: ";
    if (d.where) text += DescribeLocation(*d.where) + " at ";
    text += HexText(d.address, 2) + ", expected " + HexText(d.expected, 1) + ", found " +
            HexText(d.found, 1);
    text += "; " + std::to_string(d.differingBytes) +
            (d.differingBytes == 1 ? " byte differs." : " bytes differ.");
    return text;
}

}  // namespace dp
