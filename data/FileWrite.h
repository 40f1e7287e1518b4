#pragma once
// Whole-file writes that never leave a half-written target: the bytes go to a temporary file in
// the target's folder, which then replaces the target in one rename.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace dp {

// The system's text for an error number; "Sorry, error not find." when it has none.
std::string SystemErrorText(int errorNumber);

// Empty on success, otherwise the system's text of what failed. On failure the target keeps its
// previous content (or stays absent) and no temporary file is left behind.
std::string WriteFileReplacing(const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes);

// Creates `target`, which must not exist yet: the bytes go to a temporary file that is then
// linked under the target's name, so the file appears whole or not at all and an existing file
// is never replaced. Empty on success; on failure the system's text (EEXIST: "File exists").
std::string WriteNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace dp
