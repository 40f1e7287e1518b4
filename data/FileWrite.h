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
#include <memory>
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

// "NAME.XXXXXXXX.tmp" (eight lower-case hexadecimal digits) beside `target`: the name of a
// temporary file of a save of `target`.
bool IsTemporaryOf(const std::filesystem::path& target, const std::filesystem::path& candidate);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading (binary). Anything else is refused at once with a one-line
// reason, e.g. "not a regular file (a FIFO)": opening a FIFO would wait for a writer for ever.
FileHandle OpenRegularFileForReading(const std::filesystem::path& path, std::string& error);

}  // namespace dp
