#include "data/Backup.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "data/FileWrite.h"
#include "data/ParamFile.h"

namespace dp {
namespace {

namespace fs = std::filesystem;

// Enough for every backup one second can bring; past it something is wrong with the folder.
constexpr int kMaxSequence = 1000;

std::tm LocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

fs::path BackupFolder(const fs::path& dataFolder) { return dataFolder / kBackupFolderName; }

std::string BackupFileName(std::chrono::system_clock::time_point when, const std::string& what,
                           int sequence) {
    const std::tm local = LocalTime(when);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string(stamp) + '-' + what;
    if (sequence > 1) name += '-' + std::to_string(sequence);
    return name + ".dat";
}

BackupResult WriteBackup(const fs::path& folder, const std::string& what,
                         const FreqBlockBuffer& freqBlock, const ImageBuffer& image,
                         std::chrono::system_clock::time_point when) {
    BackupResult result;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        result.message =
            "Cannot make the backup folder " + folder.string() + ": " + SystemErrorText(ec.value());
        return result;
    }
    std::vector<std::uint8_t> bytes(freqBlock.begin(), freqBlock.end());
    std::copy(kFileSignature.begin(), kFileSignature.end(), bytes.begin());
    bytes.insert(bytes.end(), image.begin(), image.end());

    std::string error;
    for (int sequence = 1; sequence <= kMaxSequence; ++sequence) {
        result.path = folder / BackupFileName(when, what, sequence);
        error = WriteNewFile(result.path, bytes);
        if (error.empty()) {
            result.ok = true;
            return result;
        }
        if (error != SystemErrorText(EEXIST)) break;
    }
    result.message = "Cannot write the backup " + result.path.string() + ": " + error;
    return result;
}

}  // namespace dp
