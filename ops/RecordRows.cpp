// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/RecordRows.h"

#include <utility>

#include "data/TableMap.h"

namespace dp {

// Collects the readings an alignment reports and turns each value found into a record row. Every
// progress call is also passed on to the wrapped listener, so the front end sees what it would see
// without this class between. Readings are filed under table, band, point and field, and
// ValueFound takes them by the same key; a Reading must therefore come before its ValueFound, with
// no PointStarted between them.
void ReadingsKept::Planned(int points, int values) { shown_.Planned(points, values); }

void ReadingsKept::PointStarted(const AlignPoint& point, int pointsDone, int pointsTotal) {
    // Readings of an earlier point are of no further use: only the kept value's are recorded.
    readings_.clear();
    shown_.PointStarted(point, pointsDone, pointsTotal);
}

void ReadingsKept::Reading(const AlignPoint& point, const std::string& field, double target,
                           std::uint32_t value, double reading) {
    readings_[Key{point.table, point.band, point.point, field}].push_back({value, reading});
    shown_.Reading(point, field, target, value, reading);
}

void ReadingsKept::ValueFound(const AlignRow& row) {
    std::vector<double> made;
    if (const auto taken = readings_.find(Key{row.table, row.band, row.point, row.field});
        taken != readings_.end()) {
        // A search tries several values, so only readings at the kept one belong to the row: with
        // 100, 120 and 110 tried and 110 kept, one reading remains. Other tables hand over all of
        // theirs.
        const bool searched =
            row.table == TableName(TableId::Power) || row.table == TableName(TableId::RxTuning);
        for (const Taken& one : taken->second)
            if (!searched || one.value == row.newValue) made.push_back(one.reading);
        // Removed so that a later value under the same key cannot take these readings a second
        // time.
        readings_.erase(taken);
    }
    rows_.push_back(RecordRow(row, std::move(made)));
    shown_.ValueFound(row);
}

void ReadingsKept::Resting(std::chrono::milliseconds rest) { shown_.Resting(rest); }

const char* MeasuredUnit(const std::string& table) {
    if (table == TableName(TableId::Power)) return "W";
    if (table == TableName(TableId::RxTuning)) return "dB";  // SINAD
    if (table == TableName(TableId::TxMod) || table == TableName(TableId::ToneMod) ||
        table == TableName(TableId::SignalMod))
        return "kHz";                                      // peak deviation
    if (table == TableName(TableId::RxTest)) return "mV";  // the audio output, rms
    // A table name not matched above also ends here.
    return "counts";                                       // SQL and RSSI: the radio's own readings
}

ResultRow RecordRow(const AlignRow& row, std::vector<double> readings) {
    ResultRow out;
    out.table = row.table;
    out.band = row.band;
    out.point = row.point;
    out.field = row.field;
    out.target = row.target;
    out.oldValue = row.oldValue;
    out.newValue = row.newValue;
    out.measured = row.measured;
    out.readings = std::move(readings);
    out.flag = row.flag;
    out.unit = MeasuredUnit(row.table);
    out.phase = kPhaseAlign;
    return out;
}

}  // namespace dp
