#pragma once
// Parameter files (.dat: FreqBlock then ParamImage, 69632 bytes) and the text export.
// The functions act on paths; callers run the dialogs and show the returned message.
#include <array>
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

// New: Default.dat from programFolder into FreqBlock/ParamImage/DefaultImage, validation,
// file state reset. A missing or short Default.dat loads nothing and is not reported.
void NewParamFile(CalibData& data, const std::filesystem::path& programFolder);
FileResult OpenParamFile(CalibData& data, const std::filesystem::path& path);
// Save to CurrentFilePath (must not be empty), bytes unchanged.
FileResult SaveParamFile(CalibData& data);
// Save As: stamps the signature, writes, sets CurrentFilePath.
FileResult SaveParamFileAs(CalibData& data, const std::filesystem::path& path);
// The ten C byte arrays, CR LF line endings.
std::string ExportText(const ImageBuffer& image);
FileResult ExportParamFile(const CalibData& data, const std::filesystem::path& path);

}  // namespace dp
