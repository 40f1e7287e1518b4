// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of a serial trace file, split into their fields, comment lines left out.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dptest {

struct TraceLine {
    double ms = -1;  // -1 when the time field is not a number
    std::string port;
    std::string direction;
    std::string bytes;
    std::string name;
    int fields = 0;  // a whole line has five
};

inline std::vector<TraceLine> ReadTraceLines(const std::filesystem::path& file) {
    std::vector<TraceLine> lines;
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(text);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        TraceLine line;
        line.fields = static_cast<int>(fields.size());
        fields.resize(5);
        char* end = nullptr;
        const double ms = std::strtod(fields[0].c_str(), &end);
        if (!fields[0].empty() && end != nullptr && *end == '\0') line.ms = ms;
        line.port = fields[1];
        line.direction = fields[2];
        line.bytes = fields[3];
        line.name = fields[4];
        lines.push_back(line);
    }
    return lines;
}

}  // namespace dptest
