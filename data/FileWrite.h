// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file writes that never leave a half-written target: the bytes go to a temporary file in
// the target's folder, which then replaces the target in one rename.
//
// The rename is only for regular files and new files. A target that is something else is never
// replaced: a FIFO, a character device (/dev/null, a terminal) or a descriptor link such as
// /dev/stdout is written in place; a dangling symbolic link and any other kind of file (folder,
// block device, socket) are refused.
//
// Reading takes regular files only, and finds that out without blocking.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace dp {

// The system's text for an error number; "Sorry, error not find." when it has none.
std::string SystemErrorText(int errorNumber);

// Empty on success, otherwise the system's text of what failed (or why the target was refused).
// On failure a regular target keeps its previous content (or stays absent) and no temporary file
// is left behind. A successful replacing save removes the temporary files that interrupted
// saves of the same target left in its folder.
std::string WriteFileReplacing(const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes);

// Creates `target`, which must not exist yet: the bytes go to a temporary file that is then
// linked under the target's name, so the file appears whole or not at all and an existing file
// is never replaced. Empty on success; on failure the system's text (EEXIST: "File exists").
std::string WriteNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// The rule of the kernel's fs.protected_symlinks, kept whatever the system sets it to: in a
// sticky folder that everyone may write in (/tmp), a symbolic link is followed only when it
// belongs to this process's user or to the folder's owner, so that a link another user planted
// there cannot send a file of ours (root's) elsewhere. The refusal ("PATH: a symbolic link of
// user 65534 in the shared folder /tmp; not followed") for the first link on the way to `path`
// that may not be followed, nullopt when there is none.
std::optional<std::string> RefusedSharedLink(const std::filesystem::path& path);

// Opens `path` for appending (created 0644 when missing) under the same rule; the last link is
// not followed (O_NOFOLLOW) in a shared folder unless the rule allows it. -1 with `error` set
// (the refusal or the system's text); `created` tells whether this open made the file.
int OpenForAppending(const std::filesystem::path& path, bool& created, std::string& error);

// "NAME.XXXXXXXX.tmp" (eight lower-case hexadecimal digits) beside `target`: the name of a
// temporary file of a save of `target`.
bool IsTemporaryOf(const std::filesystem::path& target, const std::filesystem::path& candidate);

// Removes the temporary files in `folder` that interrupted writes left behind, of every target
// whose file name `isTarget` accepts; the temporary of a write still under way is kept.
void RemoveLeftoverTemporaries(const std::filesystem::path& folder,
                               const std::function<bool(const std::string&)>& isTarget);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading (binary). Anything else is refused at once with a one-line
// reason, e.g. "not a regular file (a FIFO)": opening a FIFO would wait for a writer for ever.
FileHandle OpenRegularFileForReading(const std::filesystem::path& path, std::string& error);

}  // namespace dp
