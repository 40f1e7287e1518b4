// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ImageFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "data/ParamFile.h"

namespace sim {
namespace {

// Moves a RadioImage to and from disk as raw bytes, the frequency block first and the memory
// straight after it. Loading checks the file's size before opening it, and both directions report
// trouble through a result whose text begins with the path; a default-constructed result means
// success.
ImageFileResult Failure(const std::filesystem::path& path, const std::string& what) {
    return {false, path.string() + ": " + what};
}

std::string SystemText(int error) {
    const std::string text = std::strerror(error);
    return text.empty() ? "unknown error" : text;
}

}  // namespace

ImageFileResult LoadImageFile(const std::filesystem::path& path, RadioImage& image) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return Failure(path, ec.message());
    if (size != dp::kParamFileSize) {
        return Failure(path, "not a parameter file (" + std::to_string(size) + " bytes, expected " +
                                 std::to_string(dp::kParamFileSize) + ")");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure(path, SystemText(errno));
    RadioImage loaded;
    in.read(reinterpret_cast<char*>(loaded.freqBlock.data()), loaded.freqBlock.size());
    in.read(reinterpret_cast<char*>(loaded.memory.data()), loaded.memory.size());
    if (!in) return Failure(path, "read failed");
    // The caller's image is assigned only after both reads have succeeded, so a failed load leaves
    // it as it was.
    image = loaded;
    return {};
}

ImageFileResult SaveImageFile(const std::filesystem::path& path, const RadioImage& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Failure(path, SystemText(errno));
    out.write(reinterpret_cast<const char*>(image.freqBlock.data()), image.freqBlock.size());
    out.write(reinterpret_cast<const char*>(image.memory.data()), image.memory.size());
    // Closing flushes what the stream still buffers, so a full disk may show up only here; the
    // check has to follow it.
    out.close();
    if (!out) return Failure(path, "write failed");
    return {};
}

}  // namespace sim
