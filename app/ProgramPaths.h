#pragma once
// The folders the program works in: its own folder (Default.dat, Program.ini) and "DATA" inside
// it, where the file dialogs start.
#include <filesystem>

namespace dp {

struct ProgramPaths {
    std::filesystem::path ProgramFolder;
    std::filesystem::path DataFolder;
};

// The folder of the running executable, from /proc/self/exe; the current folder when that link
// cannot be read.
std::filesystem::path ExecutableFolder();

// ProgramFolder as given, DataFolder = ProgramFolder / "DATA", created when missing. A failure to
// create it is not reported: the file dialogs then start wherever the system chooses.
ProgramPaths MakeProgramPaths(const std::filesystem::path& programFolder);

}  // namespace dp
