// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramPaths.h"

namespace dp {

// Chooses the folders from the executable's folder and the environment, then creates them from
// that same choice.
ProgramPaths MakeProgramPaths(const std::filesystem::path& programFolder) {
    ProgramPaths paths = ChooseProgramFolders(programFolder, CurrentFolderEnvironment());
    CreateProgramFolders(paths);
    return paths;
}

}  // namespace dp
