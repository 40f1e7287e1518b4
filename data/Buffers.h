// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two buffers that hold everything known about one radio, the repair copy, and the file
// state. One instance per application (and a fresh one per test).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dp {

constexpr std::size_t kFreqBlockSize = 4096;
constexpr std::size_t kImageSize = 65536;
using FreqBlockBuffer = std::array<std::uint8_t, kFreqBlockSize>;
using ImageBuffer = std::array<std::uint8_t, kImageSize>;

// Calibration window moved by a whole-image Read or Write: [0xF400, 0xFCF0), 286 blocks of 8.
constexpr std::uint16_t kWindowStart = 0xF400;
constexpr std::uint16_t kWindowEnd = 0xFCF0;

struct CalibData {
    FreqBlockBuffer FreqBlock{};  // signature + frequency points (packed BCD, 10 Hz units)
    ImageBuffer ParamImage{};     // byte i is byte i of the radio's memory
    ImageBuffer DefaultImage{};   // ParamImage as loaded from Default.dat; source of repairs
    bool DefaultLoaded = false;   // DefaultImage holds a default set: validation repairs from it
    std::string CurrentFilePath;  // last file opened or saved under a chosen name
    bool ImageLoaded = false;     // set by a successful Read, cleared by New
};

// Little-endian access of 1, 2 or 4 bytes. Addresses wrap modulo the buffer size, so a
// multi-byte access at the top of a buffer continues at its start and never leaves it
// (for ParamImage this is plain 16-bit address arithmetic).
template <std::size_t N>
std::uint32_t ReadLE(const std::array<std::uint8_t, N>& buf, std::uint16_t addr, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | buf[(addr + i) % N];
    return value;
}

template <std::size_t N>
void WriteLE(std::array<std::uint8_t, N>& buf, std::uint16_t addr, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i)
        buf[(addr + i) % N] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace dp
