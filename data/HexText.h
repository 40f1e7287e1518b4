// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hexadecimal text as reports, traces and exports show values and bytes.
#include <cstdint>
#include <span>
#include <string>

namespace dp {

// "0x3F", "0x03FF": upper-case hexadecimal with two digits per byte of the field.
std::string HexText(std::uint32_t value, int widthBytes);

// Bytes as upper-case hex pairs separated by blanks: "06 41 43 4B"; empty for no bytes.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace dp
