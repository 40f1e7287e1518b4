// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Backup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "data/FileWrite.h"
#include "data/ParamFile.h"

namespace dp {
namespace {

namespace fs = std::filesystem;

// Enough for every backup one second can bring; past it something is wrong with the folder.
constexpr int kMaxSequence = 1000;

// Drops the fraction of the second, so two backups within one second get the same stamp and differ
// only by sequence. localtime_r fills the caller's own struct, so threads share no buffer here.
std::tm LocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// "YYYYMMDD-HHMMSS-<what>.dat" or "...-<what>-<sequence>.dat": a name BackupFileName gives for
// `what`.
bool IsBackupNameOf(const std::string& name, const std::string& what) {
    constexpr std::size_t kStamp = 15;  // YYYYMMDD-HHMMSS
    const std::string ending = ".dat";
    // The length test comes first because the indexing and the unsigned subtraction below rely on
    // it: for "read" a name needs at least 15 + 1 + 4 + 4 = 24 characters.
    if (name.size() < kStamp + 1 + what.size() + ending.size() || !name.ends_with(ending))
        return false;
    // Index 8 must be the dash and the other 14 must be digits. Only the shape is checked, not
    // whether the digits form a real time.
    for (std::size_t i = 0; i < kStamp; ++i)
        if ((i == 8) != (name[i] == '-') || (i != 8 && !std::isdigit((unsigned char)name[i])))
            return false;
    if (name[kStamp] != '-' || name.compare(kStamp + 1, what.size(), what) != 0) return false;
    // The part between `what` and ".dat": empty for STAMP-read.dat, "-2" for STAMP-read-2.dat.
    const std::string rest = name.substr(kStamp + 1 + what.size(),
                                         name.size() - ending.size() - kStamp - 1 - what.size());
    if (rest.empty()) return true;
    // Requiring digits keeps a longer `what` apart: STAMP-read-all.dat leaves "-all" and is not a
    // backup of "read".
    return rest.size() > 1 && rest[0] == '-' &&
           rest.find_first_not_of("0123456789", 1) == std::string::npos;
}

}  // namespace

fs::path BackupFolder(const fs::path& dataFolder) { return dataFolder / kBackupFolderName; }

std::string BackupFileName(std::chrono::system_clock::time_point when, const std::string& what,
                           int sequence) {
    const std::tm local = LocalTime(when);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string(stamp) + '-' + what;
    // The first name has no number, so the series runs plain, -2, -3.
    if (sequence > 1) name += '-' + std::to_string(sequence);
    return name + ".dat";
}

BackupResult WriteBackup(const fs::path& folder, const std::string& what,
                         const FreqBlockBuffer& freqBlock, const ImageBuffer& image,
                         std::chrono::system_clock::time_point when) {
    BackupResult result;
    // Checked before the folder is made, so a refused path is left untouched.
    if (std::optional<std::string> refused = RefusedSharedLink(folder)) {
        result.message = "Cannot use the backup folder " + folder.string() + ": " + *refused;
        return result;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        result.message =
            "Cannot make the backup folder " + folder.string() + ": " + SystemErrorText(ec.value());
        return result;
    }
    std::vector<std::uint8_t> bytes(freqBlock.begin(), freqBlock.end());
    // Puts the file signature over the start of the copied block; the caller's buffer stays as it
    // was.
    std::copy(kFileSignature.begin(), kFileSignature.end(), bytes.begin());
    bytes.insert(bytes.end(), image.begin(), image.end());

    std::string error;
    for (int sequence = 1; sequence <= kMaxSequence; ++sequence) {
        result.path = folder / BackupFileName(when, what, sequence);
        error = WriteNewFile(result.path, bytes);
        if (error.empty()) {
            result.ok = true;
            // Backups killed half-way left their temporaries; this naming's are ours to clear.
            RemoveLeftoverTemporaries(
                folder, [&what](const std::string& name) { return IsBackupNameOf(name, what); });
            return result;
        }
        // Only a name already taken leads to the next sequence; another error would meet the next
        // name too. The comparison is by text because WriteNewFile returns a message, not a code.
        if (error != SystemErrorText(EEXIST)) break;
    }
    result.message = "Cannot write the backup " + result.path.string() + ": " + error;
    return result;
}

}  // namespace dp
