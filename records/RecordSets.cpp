// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/RecordSets.h"

#include <algorithm>
#include <memory>

#include "data/ParamFile.h"

namespace dp {

// Cuts the calibration window out of an image or a parameter file, and lays a stored window back
// over a base image.
WindowBytes WindowOf(const ImageBuffer& image) {
    return WindowBytes(image.begin() + kWindowStart, image.begin() + kWindowEnd);
}

std::optional<WindowBytes> WindowOfFile(const std::filesystem::path& file) {
    auto contents = std::make_unique<ParamFileContents>();
    if (!ReadParamFile(file, *contents).ok) return std::nullopt;
    return WindowOf(contents->image);
}

void PutWindow(const WindowBytes& window, ImageBuffer& base) {
    // A shorter window leaves the rest of the base as it was, and a longer one is cut off.
    const std::size_t size = std::min<std::size_t>(window.size(), kWindowEnd - kWindowStart);
    std::copy_n(window.begin(), size, base.begin() + kWindowStart);
}

}  // namespace dp
