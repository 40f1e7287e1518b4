// SPDX-License-Identifier: GPL-3.0-or-later
// The text export: ten tables of the image as C byte arrays.
#include <array>
#include <cstdio>

#include "data/ParamFile.h"

namespace dp {
namespace {

struct ExportRange {
    const char* name;
    std::uint16_t start;
    std::uint16_t end;  // exclusive
};

// "Tx Mod" and "Tone" end one entry before their tables do: the arrays have these fixed
// lengths, without the last "450M" point.
constexpr std::array<ExportRange, 10> kExportRanges{{
    {"Tx Power = ", 0xF400, 0xF668},
    {"Rx Tuning = ", 0xF700, 0xF760},
    {"Tx Mod = ", 0xF800, 0xF910},
    {"Tone = ", 0xF918, 0xFB38},
    {"Rx Test = ", 0xF760, 0xF7A8},
    {"SQL = ", 0xFB48, 0xFC00},
    {"RSSI = ", 0xFC00, 0xFC24},
    {"Rx Tuning Right = ", 0xFC24, 0xFC4A},
    {"SQL Right = ", 0xFC50, 0xFCA0},
    {"RSSI Right = ", 0xFCA0, 0xFCA8},
}};

// Written the same on every platform, so exports compare byte for byte.
constexpr const char* kLineEnd = "\r\n";

}  // namespace

std::string ExportText(const ImageBuffer& image) {
    std::string text;
    for (const ExportRange& range : kExportRanges) {
        text += range.name;
        text += "{";
        // Lines follow absolute image addresses: each holds one aligned block of 8 bytes.
        for (std::uint32_t address = range.start; address < range.end; ++address) {
            if (address % 8 == 0 && address != 0) text += kLineEnd;
            char item[8];
            const bool last = address + 1 == range.end;
            std::snprintf(item, sizeof item, last ? "0x%02x" : "0x%02x, ", image[address]);
            text += item;
        }
        text += kLineEnd;
        text += "};";
        text += kLineEnd;
        text += kLineEnd;
    }
    return text;
}

}  // namespace dp
