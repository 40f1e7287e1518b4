#include "app/ProgramPaths.h"

#include <system_error>

namespace dp {

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::filesystem::current_path(error);
    return exe.parent_path();
}

ProgramPaths MakeProgramPaths(const std::filesystem::path& programFolder) {
    ProgramPaths paths{programFolder, programFolder / "DATA"};
    std::error_code error;
    if (!std::filesystem::is_directory(paths.DataFolder, error))
        std::filesystem::create_directory(paths.DataFolder, error);
    return paths;
}

}  // namespace dp
