// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/StationReport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "align/FlaggedValues.h"
#include "data/Sha256.h"
#include "data/TableFields.h"
#include "data/TableMap.h"

namespace dp {
namespace {

// Rx Tuning aligns its "Adjust" value and verifies it as "SINAD": one value per point.
bool OneValuePerPoint(const std::string& table) { return table == TableName(TableId::RxTuning); }

// Derives the hex digits from the byte width of the table's first field that has a header: a width
// of 2 gives 4 digits. A table name that is not known, or a table without such a field, gets 2.
int ValueDigits(const std::string& table) {
    for (const TableId id : kAllTables)
        if (table == TableName(id))
            for (const Field& field : TableFields(id))
                if (field.header[0] != '\0') return field.width * 2;
    return 2;
}

// Finds the entry of a table and band or appends it, so bands stand in the order they were first
// asked for. The reference holds only until the next band is appended, since the vector may then
// move its elements.
StationReportBand& BandOf(std::vector<StationReportBand>& bands, const std::string& table,
                          const std::string& band) {
    for (StationReportBand& each : bands)
        if (each.table == table && each.band == band) return each;
    bands.push_back({table, band, {}});
    return bands.back();
}

// Compares neither table nor band: the caller must pass lines of the row's own band, as BandOf
// selects them.
bool SameValue(const StationReportLine& line, const AlignRow& row) {
    return line.point == row.point && (OneValuePerPoint(row.table) || line.field == row.field);
}

}  // namespace

// Builds the lines in two passes: the verified rows create them, then the alignment rows fill in
// old value, new value and flag. A value only verified thus has no old value, and one only aligned
// has no measurement, limits or pass.
StationReport MakeStationReport(const StationResult& result, const Record& record,
                                const StationReportFile& plan, const Limits& limits,
                                const std::vector<std::string>& instruments) {
    StationReport report;
    report.verdict = result.verdict;
    report.outcome = OutcomeName(result.outcome);
    report.failure = result.failure;
    report.serial = record.serial;
    report.station = record.station;
    report.operatorName = record.operatorName;
    // "2027-01-03T22:41:07.123Z" -> "2027-01-03 22:41:07 UTC"
    report.dateUtc = record.timeUtc.size() >= 19 ? record.timeUtc.substr(0, 10) + " " +
                                                       record.timeUtc.substr(11, 8) + " UTC"
                                                 : record.timeUtc;
    report.programVersion = record.programVersion;
    report.plan = plan;
    std::error_code unknown;
    // The overload with an error code does not throw for a path that cannot be resolved; the path
    // is then shown as it was given.
    const std::filesystem::path limitsFile = std::filesystem::absolute(limits.file, unknown);
    report.limits = {(unknown ? limits.file : limitsFile).string(), limits.sha256};
    report.limitsVersion = limits.version;
    report.instruments = instruments;
    report.written = result.written;
    report.times = result.times;
    report.duration = result.duration;

    // The verified values, each with the alignment of the same value beside it.
    for (const VerifyRow& row : result.verifyRows) {
        StationReportLine line;
        line.point = row.point;
        line.mhz = row.mhz;
        line.field = row.field;
        line.valueDigits = ValueDigits(row.table);
        // Stands only where no alignment row matches; otherwise the second pass sets it again.
        line.newValue = row.value;
        line.measured = row.measured;
        line.unit = row.unit;
        line.min = row.min;
        line.max = row.max;
        line.pass = row.pass;
        // Verified bands are entered first, in verification order; bands that were only aligned
        // follow in the second pass.
        BandOf(report.bands, row.table, row.band).lines.push_back(line);
    }
    for (const AlignRow& row : result.alignRows) {
        StationReportBand& band = BandOf(report.bands, row.table, row.band);
        auto same =
            std::find_if(band.lines.begin(), band.lines.end(),
                         [&](const StationReportLine& line) { return SameValue(line, row); });
        if (same == band.lines.end()) {
            // Aligned but not verified (the run ended before): the alignment's line alone.
            StationReportLine line;
            line.point = row.point;
            line.mhz = row.mhz;
            line.field = row.field;
            line.valueDigits = ValueDigits(row.table);
            band.lines.push_back(line);
            // The push_back may have moved the lines and made the old iterator invalid, so it is
            // taken anew.
            same = band.lines.end() - 1;
        }
        same->oldValue = row.oldValue;
        // A value not found keeps what the radio held.
        same->newValue = FoundValue(row) ? row.newValue : row.oldValue;
        same->flag = row.flag;
    }
    return report;
}

StationReportFile DescribeFile(const std::filesystem::path& file) {
    std::error_code unknown;
    const std::filesystem::path absolute = std::filesystem::absolute(file, unknown);
    StationReportFile described{(unknown ? file : absolute).string(), ""};
    // Binary mode keeps line ends as they are on disk; translated ones would give another digest.
    std::ifstream in(file, std::ios::binary);
    if (!in) return described;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    described.sha256 =
        Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return described;
}

// Builds the name from the cleaned serial and the time without its separators: "AB/12" at
// "2027-01-03T22:41:07.123Z" gives "AB_12-20270103T224107Z". Different serials can share a cleaned
// form, such as "AB/12" and "AB_12".
std::string StationReportName(const std::string& serial, const std::string& timeUtc) {
    std::string name;
    for (const char c : serial)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    // An empty serial becomes "_", and a leading dot gets one in front, since such a name is
    // hidden on Unix-like systems.
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    std::string stamp;
    // Nineteen characters end at the seconds, which drops the fraction and the "Z" that is added
    // back below. A shorter time is taken whole.
    for (const char c : timeUtc.substr(0, 19))
        if (c != '-' && c != ':') stamp += c;
    return name + "-" + stamp + "Z";
}

}  // namespace dp
