// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/IniFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "data/FileWrite.h"

namespace dp {
namespace {

// Reads and changes single keys of an ini file by way of a line list. ReadIni splits the whole
// file into IniText, remembering its line-end style and whether the last line was terminated; a
// read then scans those lines, while a write lets SetKey change the list, joins it again and hands
// the text to WriteFileReplacing. Nothing is cached between calls, so each one starts from the
// file on disk. IniFile adds the path and turns the outcome of a write into 1 or 0.
std::string Trim(const std::string& text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    auto begin = std::find_if(text.begin(), text.end(), notSpace);
    auto end = std::find_if(text.rbegin(), text.rend(), notSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// Section and key names match without regard to case, as the Windows profile functions do.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// "[name]" gives name; anything else gives nothing.
bool SectionName(const std::string& line, std::string& name) {
    const std::string trimmed = Trim(line);
    // The size test comes first because front() and back() need a non-empty string; "[]" passes,
    // as a section with an empty name.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
    name = Trim(trimmed.substr(1, trimmed.size() - 2));
    return true;
}

bool IsKeyLine(const std::string& line, const std::string& key) {
    const std::size_t equals = line.find('=');
    return equals != std::string::npos && SameName(Trim(line.substr(0, equals)), key);
}

struct IniText {
    std::vector<std::string> lines;  // without line ends
    std::string lineEnd = "\r\n";    // a new file gets the Windows line end
    bool endsWithLineEnd = true;
};

// False when the file exists but cannot be read: rewriting it would lose its other lines.
bool ReadIni(const std::filesystem::path& file, IniText& ini) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Only a file known to be absent counts as an empty ini; when the existence test itself
        // fails, the answer is false too.
        return !std::filesystem::exists(file, ec) && !ec;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    const std::string text = buffer.str();
    // back() further down needs at least one character; an empty file keeps the defaults and so
    // gets CR LF.
    if (text.empty()) return true;
    const std::size_t firstBreak = text.find('\n');
    // The first break decides for the whole file, so mixed line ends come out uniform after a
    // write. A break at index 0 has no character before it to inspect.
    if (firstBreak != std::string::npos && (firstBreak == 0 || text[firstBreak - 1] != '\r'))
        ini.lineEnd = "\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ini.lines.push_back(line);
        start = end + 1;
    }
    ini.endsWithLineEnd = text.back() == '\n';
    return true;
}

void SetKey(IniText& ini, const std::string& section, const std::string& key,
            const std::string& value) {
    const std::string entry = key + "=" + value;
    auto& lines = ini.lines;
    bool inSection = false;
    std::size_t sectionEnd = lines.size();  // after the section's last non-blank line
    bool found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (SectionName(lines[i], name)) {
            // The next header ends the search: the write goes to the first section of that name,
            // even when a later one repeats it and holds the key.
            if (inSection) break;
            inSection = SameName(name, section);
            if (inSection) {
                found = true;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        if (IsKeyLine(lines[i], key)) {
            lines[i] = entry;
            return;
        }
        // Blank lines do not move the insertion point: with "[A]", "x=1", "", "[B]" it stays 2, so
        // a new key lands under x=1 and the blank line still separates the sections.
        if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
    }
    if (found) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        return;
    }
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
    ini.endsWithLineEnd = true;
}

}  // namespace

std::optional<std::string> GetPrivateProfileString(const std::string& section,
                                                   const std::string& key,
                                                   const std::filesystem::path& file) {
    IniText ini;
    if (!ReadIni(file, ini)) return std::nullopt;
    bool inSection = false;
    for (const std::string& line : ini.lines) {
        std::string name;
        if (SectionName(line, name)) {
            // Unlike SetKey, the scan goes on past the section, so a repeated section is searched
            // as well and the first match in file order wins.
            inSection = SameName(name, section);
            continue;
        }
        if (inSection && IsKeyLine(line, key)) return Trim(line.substr(line.find('=') + 1));
    }
    return std::nullopt;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::filesystem::path& file) {
    IniText ini;
    if (!ReadIni(file, ini)) return false;
    SetKey(ini, section, key, value);
    std::string text;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        text += ini.lines[i];
        if (i + 1 < ini.lines.size() || ini.endsWithLineEnd) text += ini.lineEnd;
    }
    return WriteFileReplacing(file,
                              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})
        .empty();
}

int IniFile::Write(const std::string& section, const std::string& key,
                   const std::string& value) const {
    if (key.empty() || value.empty()) return 0;
    return WritePrivateProfileString(section, key, value, path_) ? 1 : 0;
}

}  // namespace dp
