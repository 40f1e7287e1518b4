// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/HexText.h"

#include <cstdio>

namespace dp {

// Turns numbers and byte runs into upper-case hex text; widthBytes only pads, so 0x1FF with
// widthBytes 1 gives "0x1FF" with no digit lost, while 0x3F with 2 gives "0x003F".
std::string HexText(std::uint32_t value, int widthBytes) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", widthBytes * 2, value);
    return text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

}  // namespace dp
