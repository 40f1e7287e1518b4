// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The models split the band into sections, each with its own behaviour; a frequency outside
// every section is served by the nearest one.
#include <array>
#include <cstddef>
#include <limits>

namespace sim {

// The index of the section (anything with lowMHz and highMHz) that holds mhz, else of the
// nearest one; of two at the same distance the first.
template <typename Section, std::size_t N>
std::size_t NearestSection(const std::array<Section, N>& sections, double mhz) {
    static_assert(N > 0, "a band has at least one section");
    std::size_t best = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < N; ++i) {
        const Section& section = sections[i];
        const double distance = mhz < section.lowMHz    ? section.lowMHz - mhz
                                : mhz > section.highMHz ? mhz - section.highMHz
                                                        : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

}  // namespace sim
