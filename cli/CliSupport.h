// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the subcommands: failure lines, option parsing, loading parameter files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "data/ProgramFolders.h"
#include "data/TableMap.h"

namespace dpcli {

// Prints "debugparam-cli: <message>" on stderr, keeps it as the result's "error" (see
// JsonResult.h) and returns kExitFailure.
int Fail(const std::string& message);

// The folders of this run (where Default.dat is), decided once as the window decides them.
const dp::ProgramFolders& Folders();

// Splits args into positional arguments, "--name VALUE" options and "--flag" flags of the given
// names. False (with a message) for an unknown option, one without its value, or one given twice
// that takes one value (only the `repeatableNames` may come more than once).
struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> flags;
    std::optional<std::string> Option(const std::string& name) const;
    bool Flag(const std::string& name) const;
};
bool ParseArgs(const Args& args, const std::vector<std::string>& optionNames, ParsedArgs& parsed,
               std::string& error, const std::vector<std::string>& flagNames = {},
               const std::vector<std::string>& repeatableNames = {});

// The message of a failed file function as one line that names the file.
std::string DescribeFailure(const std::filesystem::path& path, const dp::FileResult& result);

// Reads a file and checks it as Open does (signature, length); message prefixed with the path.
dp::FileResult LoadParamFile(const std::filesystem::path& path, dp::ParamFileContents& contents);

// DefaultImage (and the buffers) from `defaultFile`, or, without one, New with the program's
// Default.dat (see Folders()), exactly as the window starts.
dp::FileResult LoadDefault(dp::CalibData& data, const std::optional<std::string>& defaultFile);

// Why `path` cannot be written as an output file (its folder missing or not writable, a folder
// in its place, a link to nothing, a file that refuses writing); nullopt when it can.
std::optional<std::string> CheckOutputFile(const std::filesystem::path& path);

// Why the text `output` (export, csv) must not be written for the parameter file `input`: it is
// that file (under its name, a link or a second name), or it is another parameter file, which
// text replaces only with `force`.
std::optional<std::string> CheckTextOutput(const std::filesystem::path& input,
                                           const std::filesystem::path& output, bool force);
// The table a name names: "Rx Tuning", "rx-tuning", "RxTuning" and "rx_tuning" all name the
// Rx Tuning table. TableNames lists them for the error of a name that names none.
std::optional<dp::TableId> TableNamed(std::string_view name);
std::string TableNames();

// "0x3F" / "0x03FF": hexadecimal with the field's width in digits.
std::string Hex(std::uint32_t value, int widthBytes);

// `text` as it may reach a terminal: every control character (an escape sequence's ESC, a line
// break, DEL) written as \xNN, so that a stored text cannot move the cursor or recolour the screen.
std::string TerminalText(std::string_view text);

// "146.25000 MHz", or the raw word when it is not packed BCD.
std::string FreqText(const dp::FreqBlockBuffer& block, std::uint16_t offset);

}  // namespace dpcli
