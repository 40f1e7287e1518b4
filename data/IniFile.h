// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Private-profile (ini) writing with the Win32 semantics, and the program's settings file.
#include <filesystem>
#include <optional>
#include <string>

namespace dp {

// The value of `key` in `section` (names matched without case, the value trimmed), as the
// profile functions read it; nullopt when the file, section or key is not there.
std::optional<std::string> GetPrivateProfileString(const std::string& section,
                                                   const std::string& key,
                                                   const std::filesystem::path& file);

// Creates file and section when missing, replaces the key's value in place, keeps every other
// line, writes the value raw. Returns false when the file cannot be written.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::filesystem::path& file);

class IniFile {
public:
    IniFile() : path_(".\\Program.ini") {}
    void SetPath(std::filesystem::path path) { path_ = std::move(path); }
    const std::filesystem::path& Path() const { return path_; }
    // Nothing is written (result 0) for an empty key or value.
    int Write(const std::string& section, const std::string& key, const std::string& value) const;
    // Settings the program keeps for itself (the alignment's plan file); the port is never read.
    std::optional<std::string> Read(const std::string& section, const std::string& key) const {
        return GetPrivateProfileString(section, key, path_);
    }

private:
    std::filesystem::path path_;
};

}  // namespace dp
