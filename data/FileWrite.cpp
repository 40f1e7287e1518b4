// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/FileWrite.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "data/ParamFile.h"

namespace dp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 8;
constexpr int kMostLinkHops = 40;  // the kernel's own limit on a chain of symbolic links

enum class TargetKind {
    Replace,  // a regular file or a new one: written beside it, then renamed over it
    InPlace,  // a FIFO, a character device or one of our own descriptors
    Refused,
};

struct Target {
    TargetKind kind = TargetKind::Replace;
    fs::path path;                  // what to rename over or open
    std::optional<int> descriptor;  // /dev/stdout and the like: this process's descriptor N
    std::string refusal;            // why, when refused
};

// The path with its folder resolved, so that /dev/fd/1 shows as /proc/<pid>/fd/1.
fs::path WithResolvedFolder(const fs::path& path) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
    return ec ? path : folder / path.filename();
}

// /proc/self/fd/N or /proc/<our pid>/fd/N: descriptor N of this process.
std::optional<int> OwnDescriptorOf(const fs::path& path) {
    const std::string text = path.lexically_normal().string();
    const std::string self = "/proc/self/fd/";
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& prefix : {self, own}) {
        if (text.rfind(prefix, 0) != 0) continue;
        const std::string number = text.substr(prefix.size());
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoi(number);
    }
    return std::nullopt;
}

bool UnderProc(const fs::path& path) {
    return path.lexically_normal().string().rfind("/proc/", 0) == 0;
}

// Follows a chain of symbolic links; a link into /proc names an open descriptor (/dev/stdout),
// whose "target" (pipe:[123], a terminal, a file) is no path a rename could replace.
std::optional<fs::path> DescriptorLink(const fs::path& requested) {
    fs::path current = WithResolvedFolder(requested);
    for (int hop = 0; hop < kMostLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return std::nullopt;
        if (UnderProc(current)) return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec) return std::nullopt;
        if (next.is_relative()) next = current.parent_path() / next;
        current = WithResolvedFolder(next);
    }
    return std::nullopt;
}

Target Refuse(std::string why) { return {TargetKind::Refused, {}, std::nullopt, std::move(why)}; }

// A sticky folder that everyone may write in: others' links there are not followed.
bool IsSharedFolder(const struct stat& folder) {
    return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISVTX) != 0 &&
           (folder.st_mode & S_IWOTH) != 0;
}

bool MayFollowIn(const struct stat& link, const struct stat& folder) {
    return !IsSharedFolder(folder) || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

std::string SharedLinkText(const struct stat& link, const fs::path& folder) {
    return "a symbolic link of user " + std::to_string(link.st_uid) + " in the shared folder " +
           folder.string();
}

Target ClassifyTarget(const fs::path& requested) {
    if (std::optional<std::string> refused = RefusedSharedLink(requested))
        return Refuse(std::move(*refused));
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(requested, ec);
    if (ec || !fs::exists(own)) return {TargetKind::Replace, requested, std::nullopt, {}};

    fs::path path = requested;
    if (fs::is_symlink(own)) {
        if (const std::optional<fs::path> link = DescriptorLink(requested)) {
            if (!fs::exists(fs::status(requested, ec)))
                return Refuse("a link to a descriptor that is not open; nothing was written");
            return {TargetKind::InPlace, requested, OwnDescriptorOf(*link), {}};
        }
        std::error_code linkEc;
        const fs::path linkText = fs::read_symlink(requested, linkEc);
        if (!fs::exists(fs::status(requested, ec)))
            return Refuse("a symbolic link to " + linkText.string() +
                          ", which does not exist; nothing was written");
        // Saving through a link updates the file it names.
        path = fs::canonical(requested, ec);
        if (ec) return Refuse(SystemErrorText(ec.value()));
    }

    const fs::file_status status = fs::status(path, ec);
    if (ec) return Refuse(SystemErrorText(ec.value()));
    switch (status.type()) {
        case fs::file_type::regular: return {TargetKind::Replace, path, std::nullopt, {}};
        case fs::file_type::fifo:
        case fs::file_type::character: return {TargetKind::InPlace, path, std::nullopt, {}};
        case fs::file_type::directory: return Refuse(SystemErrorText(EISDIR));
        default: return Refuse("not a regular file, FIFO or character device; nothing was written");
    }
}

// A reader that goes away mid-write must fail the write, not end the program: SIGPIPE is held
// for this thread while it writes, and one it raised itself is taken back.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeHeld() {
        if (raised && !wasPending_) {
            const timespec noWait{0, 0};
            (void)sigtimedwait(&pipe_, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

    bool raised = false;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

int WriteAll(int fd, std::span<const std::uint8_t> bytes, SigpipeHeld& sigpipe) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? errno : EIO;
        if (error == EPIPE) sigpipe.raised = true;
        return error;
    }
    return 0;
}

std::string WriteInPlace(const Target& target, std::span<const std::uint8_t> bytes) {
    int fd = -1;
    if (target.descriptor) {
        fd = ::fcntl(*target.descriptor, F_DUPFD_CLOEXEC, 0);
    } else {
        // Non-blocking, so that a FIFO nobody reads is refused instead of waiting for a reader.
        fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENXIO)
            return "a FIFO that no program is reading; nothing was written";
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) return SystemErrorText(errno);

    struct stat opened {};
    int error = ::fstat(fd, &opened) == 0 ? 0 : errno;
    // A regular file reached through a descriptor link gets exactly these bytes.
    if (error == 0 && S_ISREG(opened.st_mode) && !target.descriptor && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error == 0) {
        SigpipeHeld sigpipe;
        error = WriteAll(fd, bytes, sigpipe);
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error == 0 ? std::string() : SystemErrorText(error);
}

// The lock a write holds on its temporary file from its creation until it has been renamed or
// removed: a cleaner never takes the temporary of a write under way, only those of writes that
// died (their locks went with them).
class TemporaryLock {
public:
    TemporaryLock() = default;
    ~TemporaryLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    TemporaryLock(const TemporaryLock&) = delete;
    TemporaryLock& operator=(const TemporaryLock&) = delete;
    // Locks the file open as `file`; the lock outlives the file's closing.
    void Take(std::FILE* file) {
        if (::flock(::fileno(file), LOCK_EX) == 0)
            fd_ = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    }

private:
    int fd_ = -1;
};

// Creates a new, exclusively owned temporary file next to the target.
std::FILE* CreateTemporary(const fs::path& target, fs::path& tempPath, int& error,
                           TemporaryLock& lock) {
    std::random_device seed;
    std::mt19937 random(seed());
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x%s", static_cast<unsigned>(random()),
                      kTemporarySuffix);
        tempPath = target;
        tempPath += suffix;
        errno = 0;
        std::FILE* file = std::fopen(tempPath.c_str(), "wbx");
        if (file) {
            lock.Take(file);
            return file;
        }
        error = errno;
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    return ::fsync(::fileno(file)) == 0;
}

// The bytes in a new temporary file beside the target, flushed to disk. `tempPath` stays empty
// when no temporary file could be made; otherwise it names the file, written (true) or not.
bool WriteTemporary(const fs::path& target, std::span<const std::uint8_t> bytes, fs::path& tempPath,
                    int& error, TemporaryLock& lock) {
    std::FILE* file = CreateTemporary(target, tempPath, error, lock);
    if (!file) {
        tempPath.clear();
        return false;
    }
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = written && FlushToDisk(file);
    error = errno;
    written = (std::fclose(file) == 0) && written;
    if (!written && error == 0) error = errno;
    return written;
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

// Only the rename completes a save, so a temporary file of the same target is always the
// leftover of a save that never finished, never a newer copy.
void RemoveLeftovers(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    RemoveLeftoverTemporaries(
        folder, [&target](const std::string& name) { return name == target.filename().string(); });
}

const char* KindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "a special file";
}

std::string WriteReplacing(const fs::path& target, std::span<const std::uint8_t> bytes) {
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
    TemporaryLock lock;
    const bool written = WriteTemporary(target, bytes, tempPath, error, lock);
    if (tempPath.empty()) return SystemErrorText(error);

    std::error_code ec;
    if (written) {
        // An existing target keeps its owner where we may give it (root saving over a user's
        // file), then its permissions (a change of owner clears set-id bits).
        struct stat old {};
        if (!statusError && fs::exists(existing) && ::stat(target.c_str(), &old) == 0) {
            struct stat made {};
            if (::lstat(tempPath.c_str(), &made) == 0 &&
                (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
                ::lchown(tempPath.c_str(), old.st_uid, old.st_gid) != 0) {
                // Not ours to give: the file becomes this user's, as any editor's save does.
            }
            fs::permissions(tempPath, existing.permissions(), ec);
        }
        ec.clear();
        fs::rename(tempPath, target, ec);
        if (!ec) {
            RemoveLeftovers(target);
            return {};
        }
        error = ec.value();
    }
    std::error_code ignored;
    fs::remove(tempPath, ignored);
    return SystemErrorText(error);
}

}  // namespace

void RemoveLeftoverTemporaries(const fs::path& folder,
                               const std::function<bool(const std::string&)>& isTarget) {
    const std::size_t suffix = kTemporaryDigits + 1 + std::strlen(kTemporarySuffix);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= suffix + 1) continue;
        const fs::path target = folder / name.substr(0, name.size() - suffix);
        if (!IsTemporaryOf(target, it->path()) || !isTarget(target.filename().string())) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        // Held by a write under way: not a leftover.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

std::optional<std::string> RefusedSharedLink(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = path.is_absolute() ? fs::path("/") : fs::current_path(ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> pending;  // the parts still to walk, the next one last
    const auto push = [&pending](const fs::path& parts) {
        const std::vector<fs::path> list(parts.begin(), parts.end());
        pending.insert(pending.end(), list.rbegin(), list.rend());
    };
    push(path.relative_path());
    int hops = 0;
    while (!pending.empty()) {
        const fs::path part = pending.back();
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path next = resolved / part;
        struct stat link {};
        // Nothing there: no link left to follow, the name is made in a real folder.
        if (::lstat(next.c_str(), &link) != 0) return std::nullopt;
        if (!S_ISLNK(link.st_mode)) {
            resolved = next;
            continue;
        }
        struct stat folder {};
        if (::stat(resolved.c_str(), &folder) == 0 && !MayFollowIn(link, folder))
            return SharedLinkText(link, resolved) +
                   (next == fs::absolute(path, ec).lexically_normal()
                        ? std::string()
                        : " (" + next.string() + ")") +
                   " is not followed";
        if (++hops > kMostLinkHops) return std::nullopt;  // the system refuses such a chain
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) return std::nullopt;
        if (target.is_absolute()) resolved = "/";
        push(target.relative_path());
    }
    return std::nullopt;
}

int OpenForAppending(const fs::path& path, bool& created, std::string& error) {
    created = false;
    if (std::optional<std::string> refused = RefusedSharedLink(path)) {
        error = std::move(*refused);
        return -1;
    }
    // Checked and opened are two steps: in a shared folder, whatever is not a link we may
    // follow is opened without following, so that a link planted in between is refused too.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC;
    struct stat folderStatus {};
    struct stat own {};
    const bool shared = ::stat(folder.c_str(), &folderStatus) == 0 && IsSharedFolder(folderStatus);
    if (shared && !(::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode) &&
                    MayFollowIn(own, folderStatus)))
        flags |= O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno == EEXIST) fd = ::open(path.c_str(), flags);
    if (fd >= 0) return fd;
    const int openError = errno;
    if (openError == ELOOP && (flags & O_NOFOLLOW) != 0 && ::lstat(path.c_str(), &own) == 0 &&
        S_ISLNK(own.st_mode))
        error = SharedLinkText(own, folder) + " is not followed";
    else
        error = SystemErrorText(openError);
    return -1;
}

std::string SystemErrorText(int errorNumber) {
    std::string text = std::error_code(errorNumber, std::generic_category()).message();
    if (errorNumber == 0 || text.empty()) return kNoErrorText;
    return text;
}

bool IsTemporaryOf(const fs::path& target, const fs::path& candidate) {
    const std::string name = candidate.filename().string();
    const std::string stem = target.filename().string() + ".";
    const std::size_t suffix = std::strlen(kTemporarySuffix);
    if (name.size() != stem.size() + kTemporaryDigits + suffix) return false;
    if (name.compare(0, stem.size(), stem) != 0) return false;
    if (name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0) return false;
    const std::string digits = name.substr(stem.size(), kTemporaryDigits);
    return digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

FileHandle OpenRegularFileForReading(const fs::path& path, std::string& error) {
    // Non-blocking: the open of a FIFO would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemErrorText(errno);
        return nullptr;
    }
    struct stat status {};
    const bool statted = ::fstat(fd, &status) == 0;
    if (!statted || !S_ISREG(status.st_mode)) {
        error = statted ? std::string("not a regular file (") + KindOfFile(status.st_mode) + ")"
                        : SystemErrorText(errno);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FileHandle file(::fdopen(fd, "rb"));
    if (!file) {
        error = SystemErrorText(errno);
        ::close(fd);
    }
    return file;
}

std::string WriteFileReplacing(const fs::path& requested, std::span<const std::uint8_t> bytes) {
    const Target target = ClassifyTarget(requested);
    switch (target.kind) {
        case TargetKind::Replace: return WriteReplacing(target.path, bytes);
        case TargetKind::InPlace: return WriteInPlace(target, bytes);
        case TargetKind::Refused: break;
    }
    return target.refusal;
}

std::string WriteNewFile(const fs::path& target, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) return SystemErrorText(EEXIST);
    fs::path tempPath;
    int error = 0;
    TemporaryLock lock;
    const bool written = WriteTemporary(target, bytes, tempPath, error, lock);
    if (tempPath.empty()) return SystemErrorText(error);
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
