// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/Limits.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "align/ModulationPlan.h"
#include "align/Plan.h"
#include "align/PlanReader.h"
#include "align/ReceiverPlan.h"
#include "data/Sha256.h"

namespace dp {
namespace {

// A limits file is a page of text; anything this large is the wrong file.
constexpr std::uintmax_t kMaxLimitsBytes = 1024 * 1024;

// The quantities each table's verification measures, by the names its plan section and its
// alignment's rows use; Rx Tuning's one is its SINAD.
constexpr std::array<const char*, 1> kRxTuningFields{"SINAD"};

// Ties a table to its section name in the file and to the field names allowed there. `fields` only
// views its array, so that array must have static storage.
struct LimitSection {
    TableId table;
    const char* name;
    std::span<const char* const> fields;
};
// The order matters: sections are parsed and listed in error messages in this order, and the first
// row is SectionOf's fallback.
constexpr std::array<LimitSection, 8> kSections{{
    {TableId::Power, "power", kPowerLevels},
    {TableId::TxMod, "tx_mod", kTxModFields},
    {TableId::ToneMod, "tone_mod", kToneModFields},
    {TableId::SignalMod, "signal_mod", kSignalModFields},
    {TableId::RxTest, "rx_test", kRxTestFields},
    {TableId::RxTuning, "rx_tuning", kRxTuningFields},
    {TableId::Sql, "sql", kSqlFields},
    {TableId::Rssi, "rssi", kRssiFields},
}};

// A table without a row in kSections gets the first row, Power's, so a new table needs its own row
// before its names can be asked for.
const LimitSection& SectionOf(TableId table) {
    for (const LimitSection& section : kSections)
        if (section.table == table) return section;
    return kSections[0];
}

std::string Listed(std::span<const char* const> names) {
    std::string text;
    for (const char* name : names) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

// A band with a count of 0 is treated as absent from this table, so limits naming it are refused.
bool IsTableBand(TableId table, const std::string& name) {
    const BandTable& bands = CalibTable(table);
    for (std::size_t i = 0; i < bands.bands.size(); ++i)
        if (bands.counts[i] > 0 && name == bands.bands[i].name) return true;
    return false;
}

// Uses the same count test as IsTableBand, so the error text offers exactly the names that check
// accepts.
std::string TableBandNames(TableId table) {
    const BandTable& bands = CalibTable(table);
    std::string names;
    for (std::size_t i = 0; i < bands.bands.size(); ++i)
        if (bands.counts[i] > 0)
            names += (names.empty() ? "" : ", ") + std::string(bands.bands[i].name);
    return names;
}

// Turns [12, null] into min 12 with the top open. [null, null] is accepted as well: it is stored
// with both ends empty, which Limits::For reads as "no limit here".
LimitRange ReadRange(const PlanReader& entry, const std::string& field) {
    const nlohmann::json& value = entry.Value(field);
    if (!value.is_array() || value.size() != 2)
        entry.Fail(field, "expected [min, max] (a number or null each), found " +
                              (value.is_array() ? "a list of " + std::to_string(value.size())
                                                : JsonTypeName(value)));
    LimitRange range;
    const char* ends[]{"min", "max"};
    // Runs parallel to `ends`, so one loop fills both bounds and names the right end in its error.
    std::optional<double>* bounds[]{&range.min, &range.max};
    for (std::size_t i = 0; i < 2; ++i) {
        if (value[i].is_null()) continue;
        if (!value[i].is_number())
            entry.Fail(field, std::string("expected a number or null as ") + ends[i] + ", found " +
                                  JsonTypeName(value[i]));
        *bounds[i] = value[i].get<double>();
    }
    // Equal ends pass: [5, 5] holds exactly 5.
    if (range.min && range.max && *range.min > *range.max)
        entry.Fail(field, "min " + PlanNumberText(*range.min) + " is above max " +
                              PlanNumberText(*range.max));
    return range;
}

// Checks every band and field name while storing, so a misspelt name fails the parse instead of
// leaving a limit that never applies.
void ReadSection(const PlanReader& section, const LimitSection& known, Limits& limits) {
    // Keyed by TableName, the name callers pass to Limits::For, and not by the section's name in
    // the file. The entry is created even when the section is empty.
    auto& bands = limits.ranges[TableName(known.table)];
    for (const std::string& band : section.Keys()) {
        if (band != "default" && !IsTableBand(known.table, band))
            section.Fail(band, std::string("no such band of the ") + TableName(known.table) +
                                   " table (\"default\" or one of " + TableBandNames(known.table) +
                                   ")");
        const PlanReader entry = *section.Object(band);
        auto& fields = bands[band];
        for (const std::string& field : entry.Keys()) {
            bool isKnown = false;
            for (const char* name : known.fields) isKnown |= field == name;
            if (!isKnown)
                entry.Fail(field, "unknown field (known here: " + Listed(known.fields) + ")");
            fields[field] = ReadRange(entry, field);
        }
    }
}

}  // namespace

// An absent bound passes, and both ends are inclusive: [0.93, 1.07] holds 0.93. A NaN fails as
// soon as either bound is set, since comparisons with it are false.
bool LimitRange::Holds(double value) const {
    return (!min || value >= *min) && (!max || value <= *max);
}

// Looks up field by field. If "default" gives Low and High and "450M" gives only High, then High
// on 450M comes from the band's entry and Low falls through to "default".
std::optional<LimitRange> Limits::For(const std::string& table, const std::string& band,
                                      const std::string& field) const {
    const auto bands = ranges.find(table);
    if (bands == ranges.end()) return std::nullopt;
    for (const std::string& entry : {band, std::string("default")}) {
        const auto fields = bands->second.find(entry);
        if (fields == bands->second.end()) continue;
        const auto range = fields->second.find(field);
        if (range == fields->second.end()) continue;
        // Returns rather than continuing, so a band's [null, null] switches off the limit that
        // "default" sets for that field.
        if (!range->second.min && !range->second.max) return std::nullopt;
        return range->second;
    }
    return std::nullopt;
}

std::span<const char* const> LimitFieldNames(TableId table) { return SectionOf(table).fields; }

const char* LimitSectionName(TableId table) { return SectionOf(table).name; }

std::variant<Limits, std::string> ParseLimits(const std::string& text) {
    Limits limits;
    try {
        const nlohmann::json json = ParseCommentedJson(text);
        if (!json.is_object())
            throw PlanError("expected an object at the top, found " + JsonTypeName(json));
        const PlanReader top(json, "");
        // Unknown sections are refused first; the loop below asks only for known names and would
        // pass over a misspelt one silently.
        for (const std::string& key : top.Keys()) {
            if (key == "version") continue;
            bool isKnown = false;
            for (const LimitSection& section : kSections) isKnown |= key == section.name;
            if (!isKnown) {
                std::string names = "version";
                for (const LimitSection& section : kSections)
                    names += ", " + std::string(section.name);
                top.Fail(key, "unknown section (known: " + names + ")");
            }
        }
        const std::optional<std::string> version = top.String("version");
        if (!version || version->empty())
            top.Fail("version", "missing (the limits' version, e.g. \"line 1, rev C\")");
        limits.version = *version;
        // Follows kSections, not the file's order, so with several mistakes the one reported is
        // from the earliest table here. A section left out adds nothing to `ranges`, and For then
        // gives nullopt for that table.
        for (const LimitSection& section : kSections)
            if (auto object = top.Object(section.name)) ReadSection(*object, section, limits);
    } catch (const PlanError& failure) {
        return std::string(failure.what());
    }
    return limits;
}

// Checks the kind and size of the file before opening it, so a directory or a huge file is refused
// unread. Errors from ParseLimits get the file's name put in front.
std::variant<Limits, std::string> ReadLimitsFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status))
        return name + ": cannot open the limits file (no such file)";
    if (!std::filesystem::is_regular_file(status))
        return name + ": not a regular file (a limits file is a JSON text)";
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return name + ": cannot open the limits file (" + error.message() + ")";
    if (size > kMaxLimitsBytes)
        return name + ": " + std::to_string(size) + " bytes is too large for a limits file " +
               "(at most 1 MiB)";
    std::ifstream in(file, std::ios::binary);
    if (!in) return name + ": cannot open the limits file";
    // Read once, in binary: the same bytes are parsed and hashed, so sha256 describes exactly the
    // limits in use, with no line-end translation.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Checked again on what was actually read, as the file may have grown since file_size.
    if (text.size() > kMaxLimitsBytes)
        return name + ": too large for a limits file (at most 1 MiB)";
    auto parsed = ParseLimits(text);
    if (auto* problem = std::get_if<std::string>(&parsed)) return name + ": " + *problem;
    // A reference into `parsed`, so the file and hash set here are in the variant returned.
    Limits& limits = std::get<Limits>(parsed);
    limits.file = file;
    limits.sha256 =
        Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return parsed;
}

}  // namespace dp
