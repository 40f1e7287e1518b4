// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/LineStats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "data/Buffers.h"
#include "data/TableFields.h"
#include "data/TableWalk.h"

namespace dp {
namespace {

// Welford's running mean and variance: one pass, no loss of precision on many values.
struct Running {
    std::size_t count = 0;
    std::size_t radios = 0;
    // It points at the serial inside the caller's write, so the writes must stay in place while
    // values are added.
    const std::string* lastSerial = nullptr;  // the writes come by serial: a change is a radio
    double mean = 0;
    double squares = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    // Adding 10, 12 and 14 moves the mean over 10 and 11 to 12 and the squares over 0 and 2 to 8;
    // LineStats then divides 8 by 2 and takes the root, a deviation of 2.
    void Add(std::uint32_t value, const std::string& serial) {
        if (count == 0) min = max = value;
        min = std::min(min, value);
        max = std::max(max, value);
        ++count;
        const double delta = value - mean;
        mean += delta / static_cast<double>(count);
        // The first factor uses the mean before this value and the second the mean after it, so
        // the mean must be updated between the two.
        squares += delta * (value - mean);
        // Writes without a serial cannot be told apart, so each counts as a radio of its own.
        if (!lastSerial || *lastSerial != serial || serial.empty()) ++radios;
        lastSerial = &serial;
    }
};

// The name must match the table's spelling exactly, case included; -1 means that the table has no
// such band.
int BandIndex(TableId table, const std::string& band) {
    const BandList bands = CalibTable(table).bands;
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (band == bands[i].name) return static_cast<int>(i);
    return -1;
}

using PointKey = std::tuple<std::string, int, std::string>;  // band, point from 1, field

}  // namespace

std::vector<PointFieldStats> LineStats(RecordStore& store, TableId table, const std::string& band,
                                       const std::string& since, const std::string& station) {
    const int bandIndex = band.empty() ? -1 : BandIndex(table, band);
    // An unknown band has to end here, because further down a negative index stands for every
    // band.
    if (!band.empty() && bandIndex < 0) return {};
    const std::string tableName = TableName(table);
    const BandList bands = CalibTable(table).bands;

    std::vector<WrittenSet> writes = store.LastWritesPerRadioDay(since, station);
    // Running counts a radio when the serial changes, so one radio's writes must be adjacent.
    // Unsorted serials A, B, A would count as three radios instead of two.
    std::sort(writes.begin(), writes.end(), [](const WrittenSet& a, const WrittenSet& b) {
        return std::tie(a.serial, a.id) < std::tie(b.serial, b.id);
    });
    // What each station run aligned of this table.
    std::map<std::int64_t, std::set<PointKey>> aligned;
    for (const WrittenPoint& point : store.StationRunsAlignedPoints(since, station, tableName))
        aligned[point.recordId].insert({point.band, point.point, point.field});

    auto image = std::make_unique<ImageBuffer>();
    const auto freqBlock = std::make_unique<FreqBlockBuffer>();
    const auto defaults = std::make_unique<ImageBuffer>();
    // Each set once: many radios aligned alike share one.
    const std::map<std::string, WindowBytes> sets = store.SetsOfLastWrites(since, station);
    std::map<std::tuple<int, int, std::size_t>, Running> running;  // band, point, field index
    for (const WrittenSet& write : writes) {
        const bool stationRun = write.command == kStationCommand;
        // A power write counts for the Power table alone, although its stored set covers the whole
        // window.
        if (write.command == "write-power" && table != TableId::Power) continue;
        const std::set<PointKey>* points = nullptr;
        if (stationRun) {
            const auto found = aligned.find(write.id);
            // A station run that aligned nothing in this table adds no values, even though its set
            // holds them.
            if (found == aligned.end()) continue;
            points = &found->second;
        }
        const auto window = sets.find(write.afterSha256);
        // A set of another size would leave bytes of the previous radio in the shared image, or
        // run past the window.
        if (window == sets.end() || window->second.size() != kWindowEnd - kWindowStart) continue;
        // The image is reused for each write and only its window is replaced; the walk then reads
        // the fields through `set`.
        std::copy(window->second.begin(), window->second.end(), image->begin() + kWindowStart);
        const CalibSet set{*freqBlock, *image};
        const std::vector<FieldValue> values = bandIndex < 0
                                                   ? WalkTable(table, set, *defaults)
                                                   : WalkBand(table, bandIndex, set, *defaults);
        const std::span<const Field> schema = TableFields(table);
        for (const FieldValue& value : values) {
            // The walk counts points from 0, while result rows count from 1.
            if (points &&
                !points->contains({bands[value.band].name, value.point + 1, value.field->name}))
                continue;
            // The field's position in the schema serves as its key, so that the map sorts fields
            // in schema order and not by name.
            const auto fieldIndex = static_cast<std::size_t>(value.field - schema.data());
            running[{value.band, value.point, fieldIndex}].Add(value.value, write.serial);
        }
    }

    // Keyed by names and points from 1, as the result rows are, so the lookup below must use the
    // converted point and not the map's indices.
    std::map<PointKey, FlagCount> flags;
    for (const FlagCount& flag : store.FlagCounts(tableName, band, since, station))
        flags[{flag.band, flag.point, flag.field}] = flag;

    std::vector<PointFieldStats> stats;
    // The key order band, point, field is the order of the result.
    for (const auto& [key, values] : running) {
        const auto& [bandAt, pointAt, fieldAt] = key;
        PointFieldStats point;
        point.band = bands[bandAt].name;
        point.point = pointAt + 1;
        point.field = TableFields(table)[fieldAt].name;
        point.count = values.count;
        point.radios = values.radios;
        point.mean = values.mean;
        // One value would divide by zero, hence 0.
        point.deviation = values.count > 1
                              ? std::sqrt(values.squares / static_cast<double>(values.count - 1))
                              : 0.0;
        point.min = values.min;
        point.max = values.max;
        // Without counted rows the rate stays empty, which is different from a rate of 0.
        if (auto flag = flags.find({point.band, point.point, point.field}); flag != flags.end()) {
            point.resultRows = flag->second.rows;
            if (flag->second.rows > 0)
                point.flagRate = static_cast<double>(flag->second.flagged) /
                                 static_cast<double>(flag->second.rows);
        }
        stats.push_back(point);
    }
    return stats;
}

}  // namespace dp
