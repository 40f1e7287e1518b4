// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sets a record keeps, taken from what the front ends hold after a radio command: the
// calibration window of a set in memory, or of a backup file (what the radio held before
// validation repaired anything, or before a write overwrote it).
#include <filesystem>
#include <optional>

#include "data/Buffers.h"
#include "records/Record.h"

namespace dp {

WindowBytes WindowOf(const ImageBuffer& image);

// The window of a parameter file; nullopt when it cannot be read.
std::optional<WindowBytes> WindowOfFile(const std::filesystem::path& file);

// A set's window laid over `base` (the default set): a whole parameter file's image.
void PutWindow(const WindowBytes& window, ImageBuffer& base);

}  // namespace dp
