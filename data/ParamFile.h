// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parameter files (.dat: FreqBlock then ParamImage, 69632 bytes) and the text export.
// The functions act on paths; callers run the dialogs and show the returned message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "data/Buffers.h"

namespace dp {

constexpr std::size_t kParamFileSize = kFreqBlockSize + kImageSize;
constexpr const char* kFileMismatchText = "文件不匹配";
constexpr const char* kNoErrorText = "Sorry, error not find.";

// Outcome of a file command: ok, or the text of the message box to show.
struct FileResult {
    bool ok = true;
    std::string message;
};

// 16-byte file signature: "QV5271M" then FF 56 02 00 07 FF FF FF FF.
extern const std::array<std::uint8_t, 16> kFileSignature;

enum class SignatureMatch {
    Full,      // all 16 bytes (what Save As writes)
    First8,    // the 7 model characters and 0xFF: enough for Open
    Mismatch,  // not a parameter file
};
SignatureMatch CheckSignature(const FreqBlockBuffer& block);

// A file's bytes as they are: what a short file lacks reads as zero.
struct ParamFileContents {
    FreqBlockBuffer freqBlock{};
    ImageBuffer image{};
    std::uintmax_t length = 0;  // bytes in the file
};
// Reads without checking anything but the reading itself; the message is the system's text.
FileResult ReadParamFile(const std::filesystem::path& path, ParamFileContents& contents);
// What Open checks before it takes a file: "文件不匹配" unless the first 8 bytes match the
// signature, then a message naming the file and its length when it is too short.
FileResult CheckParamFile(const std::filesystem::path& path, const ParamFileContents& contents);

// New: Default.dat from programFolder into FreqBlock/ParamImage/DefaultImage, validation,
// file state reset. A missing or short Default.dat loads nothing; the result then says where
// it was looked for and why it was not taken.
FileResult NewParamFile(CalibData& data, const std::filesystem::path& programFolder);
// Open: refused with "文件不匹配" unless the first 8 bytes match the signature, and refused
// (naming the file and its length) when shorter than a parameter file; a refused Open changes
// nothing. Validates the image and sets CurrentFilePath.
FileResult OpenParamFile(CalibData& data, const std::filesystem::path& path);
// Save and Save As replace the target in one rename: a failed save leaves the old file whole.
// Save to CurrentFilePath (must not be empty), bytes unchanged.
FileResult SaveParamFile(CalibData& data);
// Save As: stamps the signature, writes, sets CurrentFilePath. On failure nothing changes.
FileResult SaveParamFileAs(CalibData& data, const std::filesystem::path& path);
// The ten C byte arrays, CR LF line endings on every platform.
std::string ExportText(const ImageBuffer& image);
FileResult ExportParamFile(const CalibData& data, const std::filesystem::path& path);

}  // namespace dp
