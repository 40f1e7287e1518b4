#include "data/FileWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#if __has_include(<unistd.h>)
#include <unistd.h>
#define DP_HAVE_FSYNC 1
#endif

#include "data/ParamFile.h"

namespace dp {
namespace {

namespace fs = std::filesystem;

// A symbolic link is followed, so that saving through it updates the file it names.
fs::path ResolveTarget(const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) return resolved;
    }
    return target;
}

// Creates a new, exclusively owned temporary file next to the target.
std::FILE* CreateTemporary(const fs::path& target, fs::path& tempPath, int& error) {
    std::random_device seed;
    std::mt19937 random(seed());
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        tempPath = target;
        tempPath += suffix;
        errno = 0;
        std::FILE* file = std::fopen(tempPath.c_str(), "wbx");
        if (file) return file;
        error = errno;
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
#ifdef DP_HAVE_FSYNC
    if (::fsync(::fileno(file)) != 0) return false;
#endif
    return true;
}

// Creates the file only when its name is free; a failed write removes what it created.
int WriteExclusively(const fs::path& target, std::span<const std::uint8_t> bytes) {
    errno = 0;
    std::FILE* file = std::fopen(target.c_str(), "wbx");
    if (!file) return errno;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = written && FlushToDisk(file);
    int error = errno;
    written = (std::fclose(file) == 0) && written;
    if (written) return 0;
    if (error == 0) error = errno != 0 ? errno : EIO;
    std::error_code ignored;
    fs::remove(target, ignored);
    return error;
}

}  // namespace

std::string SystemErrorText(int errorNumber) {
    std::string text = std::error_code(errorNumber, std::generic_category()).message();
    if (errorNumber == 0 || text.empty()) return kNoErrorText;
    return text;
}

std::string WriteFileReplacing(const fs::path& requested, std::span<const std::uint8_t> bytes) {
    const fs::path target = ResolveTarget(requested);
    // The rename would replace a read-only file too; it stays protected as if opened for
    // writing.
    std::error_code statusError;
    const fs::file_status existing = fs::status(target, statusError);
    constexpr fs::perms kAnyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (!statusError && fs::is_regular_file(existing) &&
        (existing.permissions() & kAnyWrite) == fs::perms::none)
        return SystemErrorText(EACCES);

    fs::path tempPath;
    int error = 0;
    std::FILE* file = CreateTemporary(target, tempPath, error);
    if (!file) return SystemErrorText(error);

    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = written && FlushToDisk(file);
    error = errno;
    written = (std::fclose(file) == 0) && written;
    if (!written && error == 0) error = errno;

    std::error_code ec;
    if (written) {
        // An existing target keeps its permissions.
        if (!statusError && fs::exists(existing))
            fs::permissions(tempPath, existing.permissions(), ec);
        ec.clear();
        fs::rename(tempPath, target, ec);
        if (!ec) return {};
        error = ec.value();
    }
    std::error_code ignored;
    fs::remove(tempPath, ignored);
    return SystemErrorText(error);
}

std::string WriteNewFile(const fs::path& target, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) return SystemErrorText(EEXIST);
    fs::path tempPath;
    int error = 0;
    std::FILE* file = CreateTemporary(target, tempPath, error);
    if (!file) return SystemErrorText(error);
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = written && FlushToDisk(file);
    error = errno;
    written = (std::fclose(file) == 0) && written;
    if (!written && error == 0) error = errno;
    if (written) {
        // A hard link fails when the name is taken, where a rename would replace it.
        fs::create_hard_link(tempPath, target, ec);
        error = ec.value();
        // Folders without hard links (FAT): the exclusive create alone keeps the name unique.
        if (error != 0 && error != EEXIST) error = WriteExclusively(target, bytes);
    }
    std::error_code ignored;
    fs::remove(tempPath, ignored);
    return written && error == 0 ? std::string() : SystemErrorText(error);
}

}  // namespace dp
