// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 (FIPS 180-4): the name under which a calibration set is stored once, and the digest
// that names the limits file a radio was judged by.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace dp {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);
// The digest as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace dp
