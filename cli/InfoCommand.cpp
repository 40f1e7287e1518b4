// SPDX-License-Identifier: GPL-3.0-or-later
// info FILE.dat: what a parameter file holds, table by table.
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "data/Frequency.h"
#include "data/TableFields.h"
#include "data/TableMap.h"
#include "data/TableWalk.h"

namespace dpcli {
namespace {

// Summarises one parameter file on standard output and puts the same figures into the JSON result.
// RunInfo stores the length and signature before CheckParamFile can refuse the file, so the JSON
// has them even then, while the printed summary starts only after that check. Summarise then walks
// the bands of each table and counts, without changing a value, what lies out of range or outside
// its band, and PointsText formats the point counts for the printed line.
const char* SignatureText(dp::SignatureMatch match) {
    switch (match) {
        case dp::SignatureMatch::Full: return "QV5271M, complete";
        case dp::SignatureMatch::First8: return "QV5271M, bytes 8 to 15 differ (accepted by Open)";
        case dp::SignatureMatch::Mismatch: break;  // refused before the summary
    }
    return "";
}

// Mismatch has a key here, unlike in SignatureText, because RunInfo stores the key before the file
// can be refused.
const char* SignatureKey(dp::SignatureMatch match) {
    switch (match) {
        case dp::SignatureMatch::Full: return "complete";
        case dp::SignatureMatch::First8: return "first_8";
        case dp::SignatureMatch::Mismatch: return "missing";
    }
    return "";
}

// Bands without points are left out of `points`. The two counters have different units:
// valuesOutOfRange counts single field values, pointsOutsideBand counts points.
struct TableSummary {
    std::vector<std::pair<std::string, int>> points;  // band name, point count
    int valuesOutOfRange = 0;
    int pointsOutsideBand = 0;
};

TableSummary Summarise(dp::TableId id, const dp::ParamFileContents& file) {
    const dp::BandTable& table = dp::CalibTable(id);
    TableSummary summary;
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        const int count = table.counts[band];
        if (count == 0) continue;
        summary.points.emplace_back(table.bands[band].name, count);
        // The default image plays no part in a summary: the file's own image stands in.
        const dp::Band& limits = table.bands[band];
        // The walk gives one entry per field value, and lastPoint makes the frequency of a point
        // count once. A point with four fields can add 4 to valuesOutOfRange but only 1 to
        // pointsOutsideBand.
        int lastPoint = -1;
        for (const dp::FieldValue& v :
             dp::WalkBand(id, static_cast<int>(band), {file.freqBlock, file.image}, file.image)) {
            // Has to come before the `continue` below, which skips the later fields of a point.
            if (!v.inRange) ++summary.valuesOutOfRange;
            if (v.point == lastPoint) continue;
            lastPoint = v.point;
            // A point without a frequency counts as outside its band; a frequency equal to either
            // limit is inside.
            if (!v.frequency || *v.frequency < limits.lower || *v.frequency > limits.upper)
                ++summary.pointsOutsideBand;
        }
    }
    return summary;
}

std::string PointsText(const TableSummary& summary) {
    std::ostringstream text;  // "30M 14, 50M 8, ..."
    for (const auto& [band, count] : summary.points)
        text << (text.tellp() > 0 ? ", " : "") << band << ' ' << count;
    return text.str();
}

}  // namespace

int RunInfo(const Args& args) {
    if (args.size() != 1) return Fail("usage: debugparam-cli info FILE.dat");
    const std::string& path = args[0];
    dp::ParamFileContents file;
    if (const dp::FileResult read = dp::ReadParamFile(path, file); !read.ok)
        return Fail(path + ": " + read.message);

    const dp::SignatureMatch signature = dp::CheckSignature(file.freqBlock);
    Json& result = Result();
    result["file"] = path;
    result["length"] = file.length;
    result["signature"] = SignatureKey(signature);
    // A summary of what is no parameter file would read as one: only the refusal is printed.
    if (const dp::FileResult check = dp::CheckParamFile(path, file); !check.ok)
        return Fail(DescribeFailure(path, check));
    std::cout << "File: " << path << '\n'
              << "Length: " << file.length << " bytes"
              << (file.length == dp::kParamFileSize ? "" : " (a parameter file has 69632)") << '\n'
              << "Signature: " << SignatureText(signature) << '\n';
    // A reference to the array within the result, so the entries pushed in the loop land there
    // directly.
    Json& tables = result["tables"] = Json::array();
    for (dp::TableId id : dp::kAllTables) {
        const TableSummary summary = Summarise(id, file);
        Json points = Json::object();
        // The band name is the key, so the names within a table have to differ for each count to
        // be kept.
        for (const auto& [band, count] : summary.points) points[band] = count;
        tables.push_back({{"name", dp::TableName(id)},
                          {"points", points},
                          {"values_out_of_range", summary.valuesOutOfRange},
                          {"points_outside_band", summary.pointsOutsideBand}});
        std::cout << dp::TableName(id) << ": points " << PointsText(summary)
                  << "; values out of range " << summary.valuesOutOfRange
                  << "; frequency points outside their band " << summary.pointsOutsideBand << '\n';
    }
    // Built from constants and not from the file, so this line is the same for every file that
    // gets here.
    std::cout << "Sql Fine: " << dp::kSqlFineRows << " rows, " << dp::kSqlFineWideName << " at "
              << Hex(dp::kSqlFineBase, 2) << ", " << dp::kSqlFineNarrowName << " at "
              << Hex(dp::kSqlFineNarrowBase, 2) << '\n';
    result["dtmf_code"] = Hex(file.freqBlock[dp::kDtmfCode], 1);
    std::cout << "DTMF Code: " << Hex(file.freqBlock[dp::kDtmfCode], 1) << '\n';
    return kExitOk;
}

}  // namespace dpcli
