// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ProgramFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace dp {

namespace fs = std::filesystem;

namespace {

// Decides where data, settings and Default.dat live, either beside the executable or under the
// user's XDG folders. ExecutableFolder and CurrentFolderEnvironment gather the facts from the
// system, ChooseProgramFolders turns them into a ProgramFolders value, and CreateProgramFolders
// makes the two folders that need writing. Choosing looks at the disk but creates nothing, so
// creation has to follow it.
constexpr const char* kProgramDirName = "debugparam";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // A std::string must not be built from a null pointer; an unset variable therefore becomes the
    // same as an empty one.
    return value ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
fs::path XdgFolder(const std::string& value, const std::string& home, const char* fallback) {
    if (!value.empty() && fs::path(value).is_absolute()) return value;
    if (!home.empty()) return fs::path(home) / fallback;
    return fs::temp_directory_path() / fallback;  // no home at all: a daemon or a bare container
}

bool IsWritableFolder(const fs::path& folder) { return access(folder.c_str(), W_OK) == 0; }

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

FolderEnvironment CurrentFolderEnvironment() {
    return {Variable("XDG_DATA_HOME"), Variable("XDG_CONFIG_HOME"), Variable("HOME")};
}

fs::path ExecutableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return fs::current_path(error);
    return exe.parent_path();
}

ProgramFolders FoldersBesideProgram(const fs::path& programFolder) {
    return {programFolder, programFolder / kDataFolderName, programFolder / kSettingsFileName,
            programFolder / kDefaultDatName, false};
}

ProgramFolders ChooseProgramFolders(const fs::path& programFolder,
                                    const FolderEnvironment& environment) {
    // For /usr/bin this is /usr/share/debugparam.
    const fs::path shared = programFolder.parent_path() / "share" / kProgramDirName;
    // Root may write to /usr/bin; the layout (no Default.dat beside, one in share/) still says
    // installed, so an installed program never fills a system folder.
    const bool installedLayout =
        !IsFile(programFolder / kDefaultDatName) && IsFile(shared / kDefaultDatName);
    if (IsWritableFolder(programFolder) && !installedLayout)
        return FoldersBesideProgram(programFolder);

    const fs::path dataHome =
        XdgFolder(environment.dataHome, environment.home, ".local/share") / kProgramDirName;
    const fs::path configHome =
        XdgFolder(environment.configHome, environment.home, ".config") / kProgramDirName;
    const fs::path userDefault = dataHome / kDefaultDatName;
    // The user's own copy wins if it exists now; otherwise the shared path is given without a
    // test, and reading it later reports a missing file.
    return {programFolder, dataHome / kDataFolderName, configHome / kSettingsFileName,
            IsFile(userDefault) ? userDefault : shared / kDefaultDatName, true};
}

bool CreateProgramFolders(const ProgramFolders& folders) {
    bool created = true;
    // Both folders are tried even when the first cannot be made.
    for (const fs::path& folder : {folders.DataFolder, folders.SettingsFile.parent_path()}) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) fs::create_directories(folder, error);
        // Asking again after creation makes the final state count, so a folder that was already
        // there passes too.
        created = created && fs::is_directory(folder, error);
    }
    return created;
}

}  // namespace dp
