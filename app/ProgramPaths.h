// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folders the window works in: DATA (where the file dialogs start), Program.ini and the
// Default.dat that New loads. data/ProgramFolders.h decides where they are.
#include <filesystem>

#include "data/ProgramFolders.h"

namespace dp {

using ProgramPaths = ProgramFolders;

// The folders for an executable in programFolder, chosen with this process's environment, with
// DATA and the settings folder created when missing. A failure to create them is not reported:
// the file dialogs then start wherever the system chooses.
ProgramPaths MakeProgramPaths(const std::filesystem::path& programFolder);

}  // namespace dp
