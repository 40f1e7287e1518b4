// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The models' spreads come from a seed: one well-mixed 64-bit word from another, so that
// neighbouring keys give unrelated values and the same key always the same one.
#include <cstdint>

namespace sim {

inline std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace sim
