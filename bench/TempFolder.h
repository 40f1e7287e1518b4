/*
 * Ties a directory's lifetime to an object; an empty path_ marks a failed creation, so Ok() must
 * be checked before operator/, which would then give a path relative to the working directory.
 */
#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace dpbench {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // mkdtemp overwrites the six X's in place, so pattern must be writable.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    bool Ok() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

}  // namespace dpbench
