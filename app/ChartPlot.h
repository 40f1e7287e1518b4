// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the chart window plots for one band of one table: per field the points of the current
// set, of the default set and of a set opened for comparison, each against its frequency in
// MHz and ordered by it, and the values that lie outside their field's range. Read from the
// table walk of data/, so that the chart shows the numbers the CSV export writes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/TableWalk.h"

namespace dp {

enum class PlotSet { Current, Default, Compare };

struct PlotPoint {
    FieldValue value;  // the walk's entry; its value is the current or compared set's
    PlotSet set = PlotSet::Current;
    double mhz = 0;
    std::uint32_t shown = 0;  // the plotted value: value.value, or value.defaultValue
    bool inRange = true;      // `shown` within the field's range
};

struct FieldPlot {
    const Field* field = nullptr;
    std::vector<PlotPoint> current;
    std::vector<PlotPoint> defaults;  // at the current set's frequencies
    std::vector<PlotPoint> compare;   // at the compared set's own frequencies
};

struct BandPlot {
    std::vector<FieldPlot> fields;  // in schema order, one per field of the table
    // Points whose frequency is not packed BCD have no place on the MHz axis; counted, not
    // plotted, per set.
    int currentWithoutFrequency = 0;
    int compareWithoutFrequency = 0;
};

// `compare` may be null: nothing to compare with.
BandPlot PlotBand(TableId id, int band, const CalibSet& current, const ImageBuffer& defaults,
                  const CalibSet* compare);

// What hovering a point shows: band, point (from 1), MHz, field, value in hex and decimal, the
// default value, and the range when the value lies outside it. `compareName` names the
// compared set's file.
std::string PointText(TableId id, const PlotPoint& point, std::string_view compareName);

}  // namespace dp
