// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/KnownRadio.h"

#include <algorithm>

#include "records/RecordSets.h"

namespace dp {

bool KnownRadio::Read(const std::string& port, const WindowBytes& held, const WindowBytes& shown) {
    // Worked out before the members are overwritten: false only when this port's earlier bytes are
    // held and differ from the new ones, so a first read or another port gives true.
    const bool same = port != port_ || !held_ || *held_ == held;
    port_ = port;
    held_ = held;
    shown_ = shown;
    return same;
}

void KnownRadio::Wrote(const std::string& port, std::span<const ImageRange> written,
                       const ImageBuffer& image) {
    if (port != port_ || !held_ || !shown_) return;
    for (const ImageRange& range : written) {
        // Only the calibration window is known; a write past it (cleared blocks) changes nothing
        // of what is compared.
        const std::uint32_t start = std::max<std::uint32_t>(range.start, kWindowStart);
        // The end is exclusive; a range wholly outside the window leaves start at or past end, and
        // the loop does not run.
        const std::uint32_t end = std::min<std::uint32_t>(range.end, kWindowEnd);
        // Both copies take the written byte, so HeldIfShown still matches this image there; bytes
        // outside the ranges may go on differing between them.
        for (std::uint32_t at = start; at < end; ++at)
            (*held_)[at - kWindowStart] = (*shown_)[at - kWindowStart] = image[at];
    }
}

void KnownRadio::Forget() {
    port_.clear();
    held_.reset();
    shown_.reset();
}

std::optional<WindowBytes> KnownRadio::HeldIfShown(const std::string& port,
                                                   const ImageBuffer& image) const {
    // The image is compared with the shown bytes, yet the held ones are returned, which can
    // differ.
    if (port.empty() || port != port_ || !held_ || !shown_ || *shown_ != WindowOf(image))
        return std::nullopt;
    return held_;
}

}  // namespace dp
