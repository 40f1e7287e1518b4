// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the programs keep their files. Run from a folder of their own (the build folder, a
// portable copy) they keep DATA, Program.ini and Default.dat beside the executable. Installed
// (that folder not writable, or laid out as bin/ beside share/debugparam/) they keep DATA and
// Program.ini under the user's XDG folders and read Default.dat from share/debugparam/, unless
// the user has put one in the data folder. Decided once at start; nothing below asks again.
#include <filesystem>
#include <string>

namespace dp {

inline constexpr const char* kDefaultDatName = "Default.dat";
inline constexpr const char* kSettingsFileName = "Program.ini";
inline constexpr const char* kDataFolderName = "DATA";

struct ProgramFolders {
    std::filesystem::path ProgramFolder;  // the executable's folder
    std::filesystem::path DataFolder;     // "DATA": parameter files, the file dialogs start here
    std::filesystem::path SettingsFile;   // Program.ini
    std::filesystem::path DefaultFile;    // the Default.dat that New loads
    bool installed = false;
};

// The parts of the environment the choice depends on; empty when unset.
struct FolderEnvironment {
    std::string dataHome;    // XDG_DATA_HOME
    std::string configHome;  // XDG_CONFIG_HOME
    std::string home;        // HOME
};
FolderEnvironment CurrentFolderEnvironment();

// The folder of the running executable, from /proc/self/exe; the current folder when that link
// cannot be read.
std::filesystem::path ExecutableFolder();

// Everything beside the program: what a writable program folder gets.
ProgramFolders FoldersBesideProgram(const std::filesystem::path& programFolder);

// The choice for an executable in programFolder. The user's data folder is
// $XDG_DATA_HOME/debugparam (default ~/.local/share/debugparam) with DATA inside it; Program.ini
// is $XDG_CONFIG_HOME/debugparam/Program.ini (default ~/.config/debugparam). XDG values that are
// not absolute paths are ignored, as the XDG base directory rules say.
ProgramFolders ChooseProgramFolders(const std::filesystem::path& programFolder,
                                    const FolderEnvironment& environment);

// Creates DataFolder and the folder of SettingsFile when missing. False when either cannot be
// made; the program still runs (the dialogs then start where the system chooses, and Program.ini
// is not written).
bool CreateProgramFolders(const ProgramFolders& folders);

}  // namespace dp
