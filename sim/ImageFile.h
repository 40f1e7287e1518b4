// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The virtual radio's memory on disk, in the parameter-file layout the computer side uses:
// FreqBlock (4096 bytes) then the 65536 memory bytes, 69632 bytes in all.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "data/Buffers.h"

namespace sim {

struct RadioImage {
    dp::FreqBlockBuffer freqBlock{};
    dp::ImageBuffer memory{};
};

struct ImageFileResult {
    bool ok = true;
    std::string error;  // one line, with the path, when !ok
};

// Only a complete parameter file is taken: a shorter or longer file is refused rather than
// leaving the radio with a memory that is partly from the file and partly zero.
ImageFileResult LoadImageFile(const std::filesystem::path& path, RadioImage& image);
ImageFileResult SaveImageFile(const std::filesystem::path& path, const RadioImage& image);

}  // namespace sim
