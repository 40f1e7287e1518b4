// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The limits file: what a good radio measures, kept apart from the plan (which says how to align
// it). JSON with comments and a version; one section per table, each with a "default" entry and
// band entries that override it field by field:
//
//   { "version": "line 1, rev C",
//     "power": { "default": { "Low": [0.93, 1.07], "High": [23.3, 26.8] },
//                "450M":    { "High": [18.6, 21.4] } },
//     "rx_tuning": { "default": { "SINAD": [12, null] } } }
//
// A range is [min, max], inclusive, in the unit the verification measures; null leaves that end
// open. Every name is checked against the tables before anything is sent to the radio.
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "data/TableMap.h"

namespace dp {

struct LimitRange {
    std::optional<double> min, max;  // inclusive; nullopt: open at that end
    bool Holds(double value) const;
};

struct Limits {
    std::filesystem::path file;
    std::string version;
    std::string sha256;  // of the file's bytes, 64 lowercase hex digits

    // The range for a value: the band's entry for the field, else "default"'s; nullopt when
    // neither gives one or the one given is open at both ends. `table` as the pages name it
    // ("Power", "Rx Tuning", ...).
    std::optional<LimitRange> For(const std::string& table, const std::string& band,
                                  const std::string& field) const;

    // table -> band ("default" or a band name) -> field -> range
    std::map<std::string, std::map<std::string, std::map<std::string, LimitRange>>> ranges;
};

// The names a table's limits take: the quantities its verification measures ("Low" ... "High"
// in W for Power, "MIC", "MOD", "Limit" in kHz for Tx Mod, "SINAD" for Rx Tuning, ...).
std::span<const char* const> LimitFieldNames(TableId table);
// The file's section of a table: "power", "tx_mod", ...
const char* LimitSectionName(TableId table);

// Parses the text of a limits file; a one-line error "<key path>: <what>" on failure.
std::variant<Limits, std::string> ParseLimits(const std::string& text);
// Reads a limits file (a regular file of at most 1 MiB); a one-line error naming the file and
// the key (and line and column for bad JSON) on failure.
std::variant<Limits, std::string> ReadLimitsFile(const std::filesystem::path& file);

}  // namespace dp
