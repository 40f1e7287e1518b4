// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/LineStats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "data/Buffers.h"
#include "data/TableWalk.h"

namespace dp {
namespace {

// Welford's running mean and variance: one pass, no loss of precision on many values.
struct Running {
    std::size_t count = 0;
    double mean = 0;
    double squares = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    void Add(std::uint32_t value) {
        if (count == 0) min = max = value;
        min = std::min(min, value);
        max = std::max(max, value);
        ++count;
        const double delta = value - mean;
        mean += delta / static_cast<double>(count);
        squares += delta * (value - mean);
    }
};

int BandIndex(TableId table, const std::string& band) {
    const BandList bands = CalibTable(table).bands;
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (band == bands[i].name) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::vector<PointFieldStats> LineStats(RecordStore& store, TableId table, const std::string& band,
                                       const std::string& since) {
    const int bandIndex = band.empty() ? -1 : BandIndex(table, band);
    if (!band.empty() && bandIndex < 0) return {};
    auto image = std::make_unique<ImageBuffer>();
    const auto freqBlock = std::make_unique<FreqBlockBuffer>();
    const auto defaults = std::make_unique<ImageBuffer>();
    std::vector<Running> running;
    std::vector<FieldValue> shape;
    // The sets are stored once each: many radios aligned alike share one, walked once.
    store.VisitWrittenSets(since, [&](const WindowBytes& window, std::size_t uses) {
        if (window.size() != kWindowEnd - kWindowStart) return;
        std::copy(window.begin(), window.end(), image->begin() + kWindowStart);
        const CalibSet set{*freqBlock, *image};
        const std::vector<FieldValue> values = bandIndex < 0
                                                   ? WalkTable(table, set, *defaults)
                                                   : WalkBand(table, bandIndex, set, *defaults);
        if (running.empty()) {
            running.resize(values.size());
            shape = values;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            for (std::size_t n = 0; n < uses; ++n) running[i].Add(values[i].value);
    });

    std::map<std::tuple<std::string, int, std::string>, FlagCount> flags;
    for (const FlagCount& flag : store.FlagCounts(TableName(table), band, since))
        flags[{flag.band, flag.point, flag.field}] = flag;

    const BandList bands = CalibTable(table).bands;
    std::vector<PointFieldStats> stats;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        PointFieldStats point;
        point.band = bands[shape[i].band].name;
        point.point = shape[i].point + 1;
        point.field = shape[i].field->name;
        point.count = running[i].count;
        point.mean = running[i].mean;
        point.deviation =
            running[i].count > 1
                ? std::sqrt(running[i].squares / static_cast<double>(running[i].count - 1))
                : 0.0;
        point.min = running[i].min;
        point.max = running[i].max;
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
