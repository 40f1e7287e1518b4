// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ParamFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/FileWrite.h"
#include "data/Validation.h"

namespace dp {
namespace {

namespace fs = std::filesystem;

// Moves parameter files between disk and CalibData. New and Open both read into a separate
// ParamFileContents through ReadParamFile, and copy to the live buffers only after the length, and
// for Open the signature, has been accepted; ValidateImage then works on the copied image. Save,
// Save As and export build the complete output in memory and pass it to WriteFileReplacing, whose
// empty result means success. CurrentFilePath ties them together: Open and Save As set it, New
// clears it and Save needs it.
constexpr std::size_t kSignatureCheckedBytes = 8;
constexpr const char* kDefaultFileName = "Default.dat";

std::vector<std::uint8_t> FileBytes(const FreqBlockBuffer& block, const ImageBuffer& image) {
    std::vector<std::uint8_t> bytes(block.begin(), block.end());
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

FileResult Failure(std::string message) { return {false, std::move(message)}; }

std::string FullPath(const fs::path& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return (ec ? path : full).string();
}

}  // namespace

const std::array<std::uint8_t, 16> kFileSignature{'Q',  'V',  '5',  '2',  '7',  '1',  'M',  0xFF,
                                                  0x56, 0x02, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF};

SignatureMatch CheckSignature(const FreqBlockBuffer& block) {
    if (!std::equal(kFileSignature.begin(), kFileSignature.begin() + kSignatureCheckedBytes,
                    block.begin()))
        return SignatureMatch::Mismatch;
    return std::equal(kFileSignature.begin(), kFileSignature.end(), block.begin())
               ? SignatureMatch::Full
               : SignatureMatch::First8;
}

FileResult ReadParamFile(const fs::path& path, ParamFileContents& contents) {
    contents = ParamFileContents{};
    std::string openError;
    FileHandle file = OpenRegularFileForReading(path, openError);
    if (!file) return Failure(openError);
    std::size_t total = std::fread(contents.freqBlock.data(), 1, kFreqBlockSize, file.get());
    if (total == kFreqBlockSize)
        total += std::fread(contents.image.data(), 1, kImageSize, file.get());
    if (std::ferror(file.get())) return Failure(SystemErrorText(errno));
    contents.length = total;
    // fread stops at the buffers' end, so a longer file also arrives here with exactly 69632; its
    // real size is then asked for. If that fails, the count read stands.
    if (total == kParamFileSize) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        if (!ec) contents.length = size;
    }
    return {};
}

FileResult NewParamFile(CalibData& data, const fs::path& programFolder) {
    // A missing, unreadable or short Default.dat loads nothing: a short one would leave a mix
    // of its bytes and whatever the buffers held before.
    const fs::path defaultFile = programFolder / kDefaultFileName;
    ParamFileContents contents;
    FileResult result = ReadParamFile(defaultFile, contents);
    if (result.ok && contents.length < kParamFileSize)
        result = Failure(std::to_string(contents.length) + " bytes long; a parameter file has " +
                         std::to_string(kParamFileSize) + " bytes");
    if (result.ok) {
        data.FreqBlock = contents.freqBlock;
        data.ParamImage = contents.image;
        // DefaultImage must be in place before ValidateImage runs, since out-of-range fields are
        // repaired from it.
        data.DefaultImage = contents.image;
        data.DefaultLoaded = true;
    } else {
        result.message = "No usable Default.dat (looked for " + FullPath(defaultFile) + ": " +
                         result.message + "). " +
                         (data.DefaultLoaded ? "The default set loaded before stays in use."
                                             : "Out-of-range fields are not repaired.");
    }
    // Runs after a failed load too, then on the image already in memory.
    ValidateImage(data);
    data.ImageLoaded = false;
    // With no path, SaveParamFile refuses until Save As has named a file or another one is opened.
    data.CurrentFilePath.clear();
    return result;
}

FileResult CheckParamFile(const fs::path& path, const ParamFileContents& contents) {
    // Goes before the length check: a 5-byte file reads as zero from byte 5 on, so it lacks the
    // 0xFF at byte 7 and is reported as a mismatch, while a 100-byte file with the right start
    // gets the length message.
    if (CheckSignature(contents.freqBlock) == SignatureMatch::Mismatch)
        return Failure(kFileMismatchText);
    // A short file would leave a mix of its bytes and the previous image.
    if (contents.length < kParamFileSize)
        return Failure(path.string() + " is " + std::to_string(contents.length) +
                       " bytes long; a parameter file has " + std::to_string(kParamFileSize) +
                       " bytes. Nothing was loaded.");
    return {};
}

FileResult OpenParamFile(CalibData& data, const fs::path& path) {
    ParamFileContents contents;
    if (FileResult read = ReadParamFile(path, contents); !read.ok) return read;
    if (FileResult check = CheckParamFile(path, contents); !check.ok) return check;
    // Both checks have passed, so data changes only now; a refusal before this line leaves the
    // loaded set and its path untouched.
    data.FreqBlock = contents.freqBlock;
    data.ParamImage = contents.image;
    ValidateImage(data);
    data.CurrentFilePath = FullPath(path);
    return {};
}

FileResult SaveParamFile(CalibData& data) {
    if (data.CurrentFilePath.empty()) return Failure("No parameter file is open: use Save As.");
    // The block goes out as it stands in memory: a file accepted on its first 8 bytes keeps its
    // own bytes 8 to 15, whereas Save As stamps all 16.
    const std::string error =
        WriteFileReplacing(data.CurrentFilePath, FileBytes(data.FreqBlock, data.ParamImage));
    if (!error.empty()) return Failure("Cannot save " + data.CurrentFilePath + ": " + error);
    return {};
}

FileResult SaveParamFileAs(CalibData& data, const fs::path& path) {
    // The signature goes into a copy, which becomes the live block only after the write succeeds.
    FreqBlockBuffer stamped = data.FreqBlock;
    std::copy(kFileSignature.begin(), kFileSignature.end(), stamped.begin());
    const std::string error = WriteFileReplacing(path, FileBytes(stamped, data.ParamImage));
    if (!error.empty()) return Failure(error);
    data.FreqBlock = stamped;
    data.CurrentFilePath = FullPath(path);
    return {};
}

FileResult ExportParamFile(const CalibData& data, const fs::path& path) {
    const std::string text = ExportText(data.ParamImage);
    const std::string error =
        WriteFileReplacing(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!error.empty()) return Failure(error);
    return {};
}

}  // namespace dp
