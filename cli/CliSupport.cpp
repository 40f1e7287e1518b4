// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "cli/JsonResult.h"
#include "data/FileWrite.h"
#include "data/Frequency.h"
#include "data/HexText.h"

namespace dpcli {

// Supports the subcommands with argument parsing, parameter file loading, checks on output paths
// and text formatting. The helpers mostly hand back a message or an empty optional and print
// nothing, so the caller chooses when to report. Fail is where a message becomes visible: it goes
// into the JSON result and to stderr, and the exit status comes back for the caller to return. The
// path checks only look at the file system and create nothing, so they can run before any work
// starts.
int Fail(const std::string& message) {
    RecordError(message);
    std::cerr << "debugparam-cli: " << message << '\n';
    return kExitFailure;
}

const dp::ProgramFolders& Folders() {
    // Decided at the first call and kept for the life of the process, so later changes to the
    // environment or current folder have no effect.
    static const dp::ProgramFolders folders =
        dp::ChooseProgramFolders(dp::ExecutableFolder(), dp::CurrentFolderEnvironment());
    return folders;
}

std::optional<std::string> ParsedArgs::Option(const std::string& name) const {
    // Gives the first match only; for a repeatable option the caller has to walk `options` itself.
    for (const auto& [key, value] : options)
        if (key == name) return value;
    return std::nullopt;
}

bool ParsedArgs::Flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

// One pass from left to right. On an error `parsed` keeps what was gathered so far, so callers
// must not use it after false.
bool ParseArgs(const Args& args, const std::vector<std::string>& optionNames, ParsedArgs& parsed,
               std::string& error, const std::vector<std::string>& flagNames,
               const std::vector<std::string>& repeatableNames) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only a leading "--" marks an option: "-x" is positional, while a bare "--" has an empty
        // name and is looked up like any other. The form "--port=X" is looked up as "port=X" and
        // so does not match "port".
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            parsed.positional.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        if (std::find(flagNames.begin(), flagNames.end(), name) != flagNames.end()) {
            parsed.flags.push_back(name);
            continue;
        }
        if (std::find(optionNames.begin(), optionNames.end(), name) == optionNames.end()) {
            error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "option " + arg + " needs a value";
            return false;
        }
        // A second value would be ignored without a word: the script that gave it is wrong.
        if (parsed.Option(name) && std::find(repeatableNames.begin(), repeatableNames.end(),
                                             name) == repeatableNames.end()) {
            error = "option " + arg + " given more than once";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: `--out --write` sets out
        // to "--write" and no flag.
        parsed.options.emplace_back(name, args[++i]);
    }
    return true;
}

std::string DescribeFailure(const std::filesystem::path& path, const dp::FileResult& result) {
    std::string message = result.message;
    if (message == dp::kFileMismatchText)
        message += " (the first 8 bytes are not the QV5271M signature)";
    // The path is added only if the message does not start with it, so a result already described
    // by LoadParamFile can be passed through again without doubling it.
    if (message.rfind(path.string(), 0) != 0) message = path.string() + ": " + message;
    return message;
}

dp::FileResult LoadParamFile(const std::filesystem::path& path, dp::ParamFileContents& contents) {
    dp::FileResult result = dp::ReadParamFile(path, contents);
    // Checked only after a good read. If the check fails, `contents` may already be filled, so go
    // by the result and not by the buffers.
    if (result.ok) result = dp::CheckParamFile(path, contents);
    if (!result.ok) result.message = DescribeFailure(path, result);
    return result;
}

dp::FileResult LoadDefault(dp::CalibData& data, const std::optional<std::string>& defaultFile) {
    if (!defaultFile) return dp::NewParamFile(data, Folders().DefaultFile.parent_path());
    dp::ParamFileContents contents;
    // The default set is any full-length file; New does not check its signature either.
    dp::FileResult result = dp::ReadParamFile(*defaultFile, contents);
    // A short file can be read without error, so its length is tested here; a longer one is
    // accepted.
    if (result.ok && contents.length < dp::kParamFileSize)
        result = {false, std::to_string(contents.length) + " bytes long; a parameter file has " +
                             std::to_string(dp::kParamFileSize) + " bytes"};
    if (!result.ok) return {false, *defaultFile + ": " + result.message};
    // The buffers are touched only after both checks, so a failure leaves `data` as it was. The
    // working image and the default image start out equal.
    data.FreqBlock = contents.freqBlock;
    data.ParamImage = contents.image;
    data.DefaultImage = contents.image;
    data.DefaultLoaded = true;
    return {};
}

std::optional<std::string> CheckOutputFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    auto refuse = [&path](const std::string& why) { return path.string() + ": " + why; };
    if (const auto refused = dp::RefusedSharedLink(path)) return refuse(*refused);
    std::error_code ec;
    // symlink_status looks at the link itself and status at its target; a dangling link shows only
    // when both are compared. `ec` keeps the calls from throwing, and the returned file types
    // carry the answer.
    const fs::file_status linkStatus = fs::symlink_status(path, ec);
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return refuse("is a folder");
    if (fs::exists(status)) {
        // A read-only parameter file is not saved over, not even by root (see the save).
        constexpr fs::perms kAnyWrite =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // For root, access() would allow a file of mode 0444, so the permission bits are tested
        // first. Mode 0644 goes on to access(), as does anything that is not a regular file, such
        // as /dev/null.
        if (fs::is_regular_file(status) && (status.permissions() & kAnyWrite) == fs::perms::none)
            return refuse(dp::SystemErrorText(EACCES));
        if (::access(path.c_str(), W_OK) != 0) return refuse(dp::SystemErrorText(errno));
        return std::nullopt;
    }
    if (fs::is_symlink(linkStatus)) return refuse("is a symbolic link to a missing file");
    // A bare name such as "out.dat" has no parent path, so the current folder is tested instead.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(fs::status(folder, ec)))
        return refuse("the folder " + folder.string() + " does not exist");
    // Creating a file in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return refuse("cannot write in " + folder.string() + ": " + dp::SystemErrorText(errno));
    return std::nullopt;
}

std::optional<std::string> CheckTextOutput(const std::filesystem::path& input,
                                           const std::filesystem::path& output, bool force) {
    struct stat in {};
    struct stat out {};
    // Through links and second names alike, one file is one device and inode.
    if (::stat(output.c_str(), &out) != 0) return std::nullopt;
    // Tested before `force`, so --force cannot make a command overwrite its own input.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return output.string() + ": is the input file " + input.string() + "; nothing was written";
    // A pipe or a terminal holds no parameter file to lose, so only regular files are read and
    // checked.
    if (force || !S_ISREG(out.st_mode)) return std::nullopt;
    dp::ParamFileContents contents;
    // A file that cannot be read as a parameter file, or whose signature is a Mismatch, may be
    // replaced. Any other signature result protects it.
    if (!dp::ReadParamFile(output, contents).ok ||
        dp::CheckSignature(contents.freqBlock) == dp::SignatureMatch::Mismatch)
        return std::nullopt;
    return output.string() +
           ": is a parameter file; text replaces it only with --force (nothing was written)";
}

std::string Hex(std::uint32_t value, int widthBytes) { return dp::HexText(value, widthBytes); }

std::string FreqText(const dp::FreqBlockBuffer& block, std::uint16_t offset) {
    // A point that does not decode is shown as its raw word, so bad data stays visible instead of
    // becoming an error.
    if (const auto units = dp::ReadFreqPoint(block, offset)) return dp::FormatMHz(*units) + " MHz";
    return Hex(dp::ReadLE(block, offset, dp::kFreqPointSize), 4) + " (not BCD)";
}

namespace {

// Drops spaces, hyphens and underscores and lowers the rest, so "Rx-Tuning" and "rx_tuning" both
// become "rxtuning". The cast to unsigned char is needed because std::tolower is undefined for
// negative values.
std::string Folded(std::string_view name) {
    std::string folded;
    for (char c : name)
        if (c != ' ' && c != '-' && c != '_')
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

std::optional<dp::TableId> TableNamed(std::string_view name) {
    for (dp::TableId id : dp::kAllTables)
        if (Folded(dp::TableName(id)) == Folded(name)) return id;
    return std::nullopt;
}

std::string TableNames() {
    std::string names;
    for (dp::TableId id : dp::kAllTables) {
        if (!names.empty()) names += ", ";
        names += dp::TableName(id);
    }
    return names;
}

std::string TerminalText(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // With a signed char, bytes from 0x80 up would be negative and pass the `< 0x20` test, so
        // UTF-8 letters would be escaped. The cast leaves them as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Room for the backslash, the x, two digits and the terminating null: ESC (0x1B)
            // becomes \x1B.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace dpcli
