// info FILE.dat: what a parameter file holds, table by table.
#include <iostream>
#include <sstream>

#include "cli/CliSupport.h"
#include "data/Frequency.h"
#include "data/TableFields.h"
#include "data/TableMap.h"
#include "data/TableWalk.h"

namespace dpcli {
namespace {

const char* SignatureText(dp::SignatureMatch match) {
    switch (match) {
        case dp::SignatureMatch::Full: return "QV5271M, complete";
        case dp::SignatureMatch::First8: return "QV5271M, bytes 8 to 15 differ (accepted by Open)";
        case dp::SignatureMatch::Mismatch: return "missing (not a parameter file)";
    }
    return "";
}

struct TableSummary {
    std::string points;  // "30M 14, 50M 8, ..."
    int valuesOutOfRange = 0;
    int pointsOutsideBand = 0;
};

TableSummary Summarise(dp::TableId id, const dp::ParamFileContents& file) {
    const dp::BandTable& table = dp::CalibTable(id);
    TableSummary summary;
    std::ostringstream points;
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        const int count = table.counts[band];
        if (count == 0) continue;
        if (points.tellp() > 0) points << ", ";
        points << table.bands[band].name << ' ' << count;
        // The default image plays no part in a summary: the file's own image stands in.
        const dp::Band& limits = table.bands[band];
        int lastPoint = -1;
        for (const dp::FieldValue& v :
             dp::WalkBand(id, static_cast<int>(band), {file.freqBlock, file.image}, file.image)) {
            if (!v.inRange) ++summary.valuesOutOfRange;
            if (v.point == lastPoint) continue;
            lastPoint = v.point;
            if (!v.frequency || *v.frequency < limits.lower || *v.frequency > limits.upper)
                ++summary.pointsOutsideBand;
        }
    }
    summary.points = points.str();
    return summary;
}

}  // namespace

int RunInfo(const Args& args) {
    if (args.size() != 1) return Fail("usage: debugparam-cli info FILE.dat");
    const std::string& path = args[0];
    dp::ParamFileContents file;
    if (const dp::FileResult read = dp::ReadParamFile(path, file); !read.ok)
        return Fail(path + ": " + read.message);

    const dp::SignatureMatch signature = dp::CheckSignature(file.freqBlock);
    std::cout << "File: " << path << '\n'
              << "Length: " << file.length << " bytes"
              << (file.length == dp::kParamFileSize ? "" : " (a parameter file has 69632)") << '\n'
              << "Signature: " << SignatureText(signature) << '\n';
    for (dp::TableId id : dp::kAllTables) {
        const TableSummary summary = Summarise(id, file);
        std::cout << dp::TableName(id) << ": points " << summary.points << "; values out of range "
                  << summary.valuesOutOfRange << "; frequency points outside their band "
                  << summary.pointsOutsideBand << '\n';
    }
    std::cout << "Sql Fine: " << dp::kSqlFineRows << " rows, " << dp::kSqlFineWideName << " at "
              << Hex(dp::kSqlFineBase, 2) << ", " << dp::kSqlFineNarrowName << " at "
              << Hex(dp::kSqlFineNarrowBase, 2) << '\n';
    std::cout << "DTMF Code: " << Hex(file.freqBlock[dp::kDtmfCode], 1) << '\n';

    const dp::FileResult check = dp::CheckParamFile(path, file);
    return check.ok ? kExitOk : Fail(DescribeFailure(path, check));
}

}  // namespace dpcli
