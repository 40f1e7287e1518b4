#include "link/ImageTransfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "data/TableMap.h"
#include "data/Validation.h"
#include "link/Command.h"

namespace dp {

namespace {

constexpr std::uint8_t kCmdBlock = 0xFF;
constexpr std::uint8_t kSubBlockRead = 0xFF;
constexpr std::uint8_t kSubBlockWrite = 0x00;
constexpr std::uint8_t kBlockBytes = 8;
constexpr std::size_t kReadRequestSize = 7;
constexpr std::size_t kReadReplySize = 12;
constexpr std::size_t kReplyHeaderSize = 4;
constexpr std::size_t kWriteFrameSize = 14;
constexpr std::size_t kFrameHeaderSize = 4;
constexpr std::size_t kAddressBytes = 2;

// The radio needs this long to store a block before it answers.
constexpr std::chrono::milliseconds kBlockWritePause{5};

// After the window, the radio's bytes 0xF7E0..0xF7FF are cleared in four zero blocks.
constexpr std::uint32_t kClearStart = 0xF7E0;
constexpr std::uint32_t kClearEnd = 0xF800;

constexpr int kBlocksPerProgressStep = 15;
constexpr std::size_t kProgressWidth = 8;

constexpr std::uint8_t kCmdMemWrite = 0xFF;
constexpr std::uint8_t kSubMemWriteSent = 0x00;
constexpr int kPowerBytesPerPoint = 4;

constexpr const char* kReadNoPortText = "Port Invail";
constexpr const char* kReadFailText = "Read fail!";
constexpr const char* kReadSuccessText = "Read success!";
constexpr const char* kWriteNoPortText = "Port Invalid";
constexpr const char* kWriteFailText = "Communication error";
constexpr const char* kWriteSuccessText = "Write success!";

std::uint8_t Low(std::uint32_t address) { return static_cast<std::uint8_t>(address & 0xFF); }
std::uint8_t High(std::uint32_t address) {
    return static_cast<std::uint8_t>((address >> 8) & 0xFF);
}

// Image bytes are addressed modulo 64 KiB, as the radio's 16-bit addresses are.
std::uint8_t ImageByte(const ImageBuffer& image, std::uint32_t address) {
    return image[address % kImageSize];
}

std::shared_ptr<SerialPort> UsablePort(const LinkState& link) {
    std::shared_ptr<SerialPort> port = link.PortHandle();
    if (!port || !port->IsValid()) return nullptr;
    return port;
}

// Blocks are counted in 32 bits so that a window reaching 0xFFFF ends instead of wrapping.
bool ReadBlock(SerialPort& port, ImageBuffer& image, std::uint32_t address) {
    const std::array<std::uint8_t, kReadRequestSize> request{
        kFrameStart, kCmdBlock, kSubBlockRead, 0x03, Low(address), High(address), kBlockBytes};
    std::array<std::uint8_t, kReadReplySize> reply{};
    port.Purge();
    if (port.Write(request.data(), request.size()) != request.size()) return false;
    if (port.Read(reply.data(), reply.size()) < reply.size()) return false;
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        image[(address + i) % kImageSize] = reply[kReplyHeaderSize + i];
    }
    return true;
}

bool WriteBlock(SerialPort& port, std::uint32_t address,
                const std::array<std::uint8_t, kBlockBytes>& bytes) {
    std::array<std::uint8_t, kWriteFrameSize> frame{kFrameStart,    kCmdBlock,
                                                    kSubBlockWrite, kAddressBytes + kBlockBytes,
                                                    Low(address),   High(address)};
    std::copy(bytes.begin(), bytes.end(), frame.begin() + kFrameHeaderSize + kAddressBytes);
    std::array<std::uint8_t, 4> answer{};
    port.Purge();
    if (port.Write(frame.data(), frame.size()) != frame.size()) return false;
    std::this_thread::sleep_for(kBlockWritePause);
    return port.Read(answer.data(), answer.size()) == answer.size() && answer == kAck;
}

}  // namespace

std::string ProgressText(int blocksSoFar) {
    const std::size_t shown = static_cast<std::size_t>((blocksSoFar / kBlocksPerProgressStep) %
                                                       static_cast<int>(kProgressWidth));
    return std::string(kProgressWidth, '=').substr(0, shown);
}

bool ReadImageWindow(Radio& radio) {
    return ReadImageBlocks(radio, radio.link.ImageWindowStart, radio.link.ImageWindowEnd);
}

bool ReadImageBlocks(Radio& radio, std::uint16_t start, std::uint16_t end) {
    std::shared_ptr<SerialPort> port = UsablePort(radio.link);
    if (!port) {
        radio.ui.SetPrompt(kReadNoPortText);
        return false;
    }
    port->Purge();
    // The blocks go into a scratch copy that replaces ParamImage only once every block has
    // arrived: a Read cut short must not mix the radio's first blocks into the loaded set.
    auto scratch = std::make_unique<ImageBuffer>(radio.data.ParamImage);
    int blocks = 0;
    for (std::uint32_t a = start; a < end; a += kBlockBytes) {
        if (!ReadBlock(*port, *scratch, a)) {
            radio.ui.SetPrompt(kReadFailText);
            return false;
        }
        radio.ui.SetPrompt(ProgressText(++blocks));
    }
    radio.data.ParamImage = *scratch;
    radio.ui.SetPrompt(kReadSuccessText);
    return true;
}

bool WriteImageWindow(Radio& radio) {
    std::shared_ptr<SerialPort> port = UsablePort(radio.link);
    if (!port) {
        radio.ui.SetPrompt(kWriteNoPortText);
        return false;
    }
    port->Purge();
    int blocks = 0;
    auto exchange = [&](std::uint32_t address, const std::array<std::uint8_t, kBlockBytes>& bytes) {
        if (!WriteBlock(*port, address, bytes)) {
            radio.ui.SetPrompt(kWriteFailText);
            return false;
        }
        radio.ui.SetPrompt(ProgressText(++blocks));
        return true;
    };
    for (std::uint32_t a = radio.link.ImageWindowStart; a < radio.link.ImageWindowEnd;
         a += kBlockBytes) {
        std::array<std::uint8_t, kBlockBytes> bytes{};
        for (std::size_t i = 0; i < kBlockBytes; ++i) {
            bytes[i] = ImageByte(radio.data.ParamImage, a + i);
        }
        if (!exchange(a, bytes)) return false;
    }
    for (std::uint32_t a = kClearStart; a < kClearEnd; a += kBlockBytes) {
        if (!exchange(a, {})) return false;
    }
    radio.ui.SetPrompt(kWriteSuccessText);
    return true;
}

int WriteImageRange(Radio& radio, std::uint16_t start, std::uint16_t end) {
    int status = kLinkOk;
    std::uint32_t a = start;
    while (a < end) {
        const std::uint32_t r = a % kBlockBytes;
        const std::uint32_t n = (a - r + kBlockBytes > end) ? end - a : kBlockBytes - r;
        CommandRecord record;
        record.cmd = kCmdMemWrite;
        record.sub = kSubMemWriteSent;
        record.len = static_cast<std::uint8_t>(n + kAddressBytes);
        record.data[0] = Low(a);
        record.data[1] = High(a);
        for (std::uint32_t i = 0; i < n; ++i) {
            record.data[kAddressBytes + i] = ImageByte(radio.data.ParamImage, a + i);
        }
        status = SendCommandRecords(radio, &record, 1);
        if (status != kLinkOk) return status;
        a += n;
    }
    return status;
}

int WriteImageTables(Radio& radio, std::span<const std::uint16_t> starts,
                     std::span<const int> counts, int entrySize) {
    int status = kLinkOk;
    const std::size_t tables = std::min(starts.size(), counts.size());
    for (std::size_t i = 0; i < tables; ++i) {
        if (counts[i] <= 0 || entrySize <= 0) continue;
        const auto end = static_cast<std::uint16_t>(
            starts[i] + static_cast<std::int64_t>(entrySize) * counts[i]);
        status = WriteImageRange(radio, starts[i], end);
        if (status != kLinkOk) return status;
    }
    return status;
}

int WriteImageFields(Radio& radio, std::span<const std::uint16_t> starts,
                     std::span<const int> counts, int stride, int width) {
    int status = kLinkOk;
    if (width <= 0) return status;
    const std::size_t tables = std::min(starts.size(), counts.size());
    for (std::size_t i = 0; i < tables; ++i) {
        for (int k = 0; k < counts[i]; ++k) {
            const auto field =
                static_cast<std::uint16_t>(starts[i] + static_cast<std::int64_t>(stride) * k);
            status = WriteImageRange(radio, field, static_cast<std::uint16_t>(field + width));
            if (status != kLinkOk) return status;
        }
    }
    return status;
}

namespace {
void SetWholeWindow(LinkState& link) {
    link.ImageWindowStart = kWindowStart;
    link.ImageWindowEnd = kWindowEnd;
}
}  // namespace

bool ReadCommand(Radio& radio) {
    SetWholeWindow(radio.link);
    if (!ReadImageWindow(radio)) return false;
    ValidateImage(radio.data);
    radio.data.ImageLoaded = true;
    return true;
}

bool WriteCommand(Radio& radio) {
    SetWholeWindow(radio.link);
    return WriteImageWindow(radio);
}

int WritePowerCommand(Radio& radio) {
    const BandTable& power = CalibTable(TableId::Power);
    return WriteImageTables(radio, power.imageBases, power.counts, kPowerBytesPerPoint);
}

}  // namespace dp
