// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/Results.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dp {
namespace {

// Turns the rows of a finished or broken-off alignment into totals, a summary line, CSV and JSON,
// and converts between watts and dBm. Summarize condenses the rows once, and SummaryLine and
// SummaryJson only format its result. ResultColumns steers both row formats: its names become the
// headings or keys, and a null name drops the column. This constant is the floor that WattsToDbm
// returns for no power.
constexpr double kNoPowerDbm = -100.0;

std::string Fixed(double value, int decimals) {
    // Text beyond 63 characters is cut, not written past the buffer. The decimal mark comes from
    // the C locale, and the CSV relies on it being a point, as a comma would split the cell.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Values as a spreadsheet reads them: numbers plain, text quoted only where it must be.
std::string CsvText(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // A quote inside the text is doubled: 3" cable becomes "3"" cable".
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string DurationText(std::chrono::milliseconds duration) {
    // Whole seconds choose the form and the remainder is dropped: 12345 ms gives "12.3 s", while
    // 571900 ms counts as 571 s and gives "9 min 31 s".
    const long long seconds = duration.count() / 1000;
    if (seconds < 60) return Fixed(duration.count() / 1000.0, 1) + " s";
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

// As the command line writes values: "0x1B", "0x03FF".
std::string HexValue(std::uint32_t value, int bytes) {
    char text[16];
    // Two digits per byte is a minimum width: 1023 at two bytes gives "0x03FF", and a value too
    // big for its width is printed in full, not cut.
    std::snprintf(text, sizeof text, "0x%0*X", 2 * bytes, value);
    return text;
}

}  // namespace

double WattsToDbm(double watts) {
    // Written as a negation so that NaN, for which every comparison is false, takes this way out
    // along with zero and negative readings.
    if (!(watts > 0.0)) return kNoPowerDbm;
    // The factor 1000 makes milliwatts, so 1 W gives 30 dBm. Very small powers are held at the
    // floor: 1e-15 W would be -120 dBm and returns -100.
    return std::max(kNoPowerDbm, 10.0 * std::log10(watts * 1000.0));
}

// The floor does not turn back into zero: -100 dBm gives 1e-13 W.
double DbmToWatts(double dbm) { return std::pow(10.0, dbm / 10.0) / 1000.0; }

AlignSummary Summarize(const std::vector<AlignRow>& rows, std::chrono::milliseconds duration) {
    AlignSummary summary;
    // The duration comes from the caller because rows hold only their keyed time, which leaves out
    // whatever passed with the transmitter off.
    summary.duration = duration;
    for (const AlignRow& row : rows) {
        ++summary.values;
        summary.readings += row.readings;
        summary.mostReadings = std::max(summary.mostReadings, row.readings);
        summary.keyUp += std::chrono::milliseconds(row.keyUpMs);
        // A row has one flag text, so the counts in `flags` add up to `flagged`.
        if (row.Flagged()) {
            ++summary.flagged;
            ++summary.flags[row.flag];
        }
    }
    return summary;
}

std::string SummaryLine(const AlignSummary& summary, const std::string& what,
                        const std::string& unit) {
    // Plurals are formed with a bare "s", so `unit` has to be a word that allows it.
    const auto plural = [](int count, const std::string& word) {
        return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
    };
    std::string line = what + ": " + plural(summary.values, unit) + " aligned, " +
                       std::to_string(summary.flagged) + " flagged";
    if (!summary.flags.empty()) {
        std::string kinds;
        // The map is sorted by flag name, so the kinds appear in alphabetical order whatever the
        // order of the rows.
        for (const auto& [flag, count] : summary.flags)
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + flag;
        line += " (" + kinds + ")";
    }
    line += "; " + plural(summary.readings, "reading") + ", " +
            Fixed(summary.ReadingsPerValue(), 2) + " per " + unit + " (most " +
            std::to_string(summary.mostReadings) + "); key-up " + DurationText(summary.keyUp) +
            "; " + DurationText(summary.duration);
    return line;
}

std::string ResultsCsv(const std::vector<AlignRow>& rows, const ResultColumns& columns) {
    std::ostringstream csv;
    csv << "table,band,point,mhz," << columns.field << ',' << columns.target << ','
        << columns.tolerance << ',' << columns.oldValue << ',' << columns.newValue << ','
        << columns.measured;
    if (columns.measuredDbm) csv << ',' << columns.measuredDbm;
    // `oldGain` alone decides about both gain columns, here and in the rows, so `newGain` must be
    // set with it: streaming a null name is undefined.
    if (columns.oldGain) csv << ',' << columns.oldGain << ',' << columns.newGain;
    csv << ",readings,rereads,key_up_ms,flag\n";
    for (const AlignRow& row : rows) {
        // Five decimals of a MHz are 10 Hz, the step in which TablePoints reads frequencies, so no
        // digit is lost.
        csv << CsvText(row.table) << ',' << CsvText(row.band) << ',' << row.point << ','
            << Fixed(row.mhz, 5) << ',' << CsvText(row.field) << ',' << Fixed(row.target, 4) << ','
            << Fixed(row.tolerance, 3) << ',' << row.oldValue << ',' << row.newValue << ','
            << (row.measured ? Fixed(*row.measured, 4) : "");
        // A row without the value still writes its comma, which keeps the later cells under their
        // headings.
        if (columns.measuredDbm) csv << ',' << (row.measuredDbm ? Fixed(*row.measuredDbm, 3) : "");
        if (columns.oldGain)
            csv << ',' << (row.oldGain ? std::to_string(*row.oldGain) : "") << ','
                << (row.newGain ? std::to_string(*row.newGain) : "");
        csv << ',' << row.readings << ',' << row.rereads << ',' << row.keyUpMs << ','
            << CsvText(row.flag) << '\n';
    }
    return csv.str();
}

bool SaveResultsCsv(const std::filesystem::path& path, const std::vector<AlignRow>& rows,
                    std::string& error, const ResultColumns& columns) {
    // Binary mode keeps the line ends as "\n" on Windows too; an existing file is replaced.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    file << ResultsCsv(rows, columns);
    // Small files may sit in the stream's buffer until now. Flushing first brings a full disk to
    // light in the test below, whereas an error on closing in the destructor would go unnoticed.
    file.flush();
    if (!file) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

nlohmann::ordered_json RowJson(const AlignRow& row, const ResultColumns& columns) {
    nlohmann::ordered_json json;
    json["table"] = row.table;
    json["band"] = row.band;
    json["point"] = row.point;
    json["mhz"] = row.mhz;
    // Keys keep the order of assignment. A column named like a fixed key, "point" for example,
    // would overwrite that key's value.
    json[columns.field] = row.field;
    json[columns.target] = row.target;
    json[columns.tolerance] = row.tolerance;
    // The width is that of the columns, not the row's own `valueBytes`; the CSV writes the same
    // values in decimal.
    json[columns.oldValue] = HexValue(row.oldValue, columns.valueBytes);
    json[columns.newValue] = HexValue(row.newValue, columns.valueBytes);
    json[columns.measured] = row.measured ? nlohmann::ordered_json(*row.measured) : nullptr;
    if (columns.measuredDbm)
        json[columns.measuredDbm] =
            row.measuredDbm ? nlohmann::ordered_json(*row.measuredDbm) : nullptr;
    if (columns.oldGain) {
        json[columns.oldGain] = row.oldGain ? nlohmann::ordered_json(*row.oldGain) : nullptr;
        json[columns.newGain] = row.newGain ? nlohmann::ordered_json(*row.newGain) : nullptr;
    }
    json["readings"] = row.readings;
    json["rereads"] = row.rereads;
    json["key_up_ms"] = row.keyUpMs;
    json["flag"] =
        row.flag.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row.flag);
    return json;
}

nlohmann::ordered_json ResultsJson(const std::vector<AlignRow>& rows,
                                   const ResultColumns& columns) {
    // Made an array explicitly so that no rows gives [] and not null; SummaryJson does likewise
    // for an empty "flags" object.
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const AlignRow& row : rows) json.push_back(RowJson(row, columns));
    return json;
}

nlohmann::ordered_json SummaryJson(const AlignSummary& summary) {
    nlohmann::ordered_json json;
    json["values"] = summary.values;
    json["flagged"] = summary.flagged;
    json["flags"] = nlohmann::ordered_json::object();
    for (const auto& [flag, count] : summary.flags) json["flags"][flag] = count;
    json["readings"] = summary.readings;
    json["readings_per_value"] = summary.ReadingsPerValue();
    json["most_readings"] = summary.mostReadings;
    json["key_up_ms"] = summary.keyUp.count();
    json["duration_ms"] = summary.duration.count();
    return json;
}

}  // namespace dp
