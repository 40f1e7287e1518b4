// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ChartPlot.h"

#include <algorithm>

#include "data/Frequency.h"
#include "data/HexText.h"

namespace dp {
namespace {

// A stored frequency of 43312500 is thus plotted at 433.125 MHz.
constexpr double kUnitsPerMHz = 100000.0;

// Adds the band's values of one set to the field plots; returns how many points could not be
// placed on the MHz axis.
int AddSet(BandPlot& plot, const std::vector<FieldValue>& values, PlotSet set) {
    // The walk lists the fields of one point after another in schema order, so i % fieldCount is
    // the field and each run of fieldCount values is one point. The caller must make sure that
    // there is at least one field.
    const std::size_t fieldCount = plot.fields.size();
    int withoutFrequency = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const FieldValue& v = values[i];
        if (!v.frequency) {
            // Counts a point once, at its first field: with three fields, values 0 to 2 belong to
            // one point and only value 0 adds to the count.
            if (i % fieldCount == 0) ++withoutFrequency;
            continue;
        }
        FieldPlot& field = plot.fields[i % fieldCount];
        PlotPoint p{v, set, *v.frequency / kUnitsPerMHz, v.value, v.inRange};
        if (set == PlotSet::Default) {
            // The walk judged the current value, so the range check has to be made again for the
            // default.
            p.shown = v.defaultValue;
            p.inRange = InFieldRange(*v.field, v.defaultValue);
        }
        (set == PlotSet::Current   ? field.current
         : set == PlotSet::Default ? field.defaults
                                   : field.compare)
            .push_back(p);
    }
    return withoutFrequency;
}

// Stable, so points at the same frequency keep the order of the walk.
void SortByFrequency(std::vector<PlotPoint>& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const PlotPoint& a, const PlotPoint& b) { return a.mhz < b.mhz; });
}

std::string ValueText(std::uint32_t value, int width) {
    return HexText(value, width) + " (" + std::to_string(value) + ")";
}

}  // namespace

BandPlot PlotBand(TableId id, int band, const CalibSet& current, const ImageBuffer& defaults,
                  const CalibSet* compare) {
    BandPlot plot;
    for (const Field& field : TableFields(id)) plot.fields.push_back({&field, {}, {}, {}});
    // Without fields there is nothing to plot, and AddSet would take a remainder by zero.
    if (plot.fields.empty()) return plot;
    const std::vector<FieldValue> values = WalkBand(id, band, current, defaults);
    plot.currentWithoutFrequency = AddSet(plot, values, PlotSet::Current);
    // Uses the same walk as the current set, so the count of points left out would be the same and
    // is dropped.
    AddSet(plot, values, PlotSet::Default);
    if (compare)
        plot.compareWithoutFrequency =
            AddSet(plot, WalkBand(id, band, *compare, defaults), PlotSet::Compare);
    for (FieldPlot& field : plot.fields) {
        SortByFrequency(field.current);
        SortByFrequency(field.defaults);
        SortByFrequency(field.compare);
    }
    return plot;
}

// Reads the frequency without checking it, so the point must have one. Points from PlotBand do,
// because AddSet skips the others.
std::string PointText(TableId id, const PlotPoint& point, std::string_view compareName) {
    const FieldValue& v = point.value;
    const Field& field = *v.field;
    std::string text = std::string(CalibTable(id).bands[v.band].name) + ", point " +
                       std::to_string(v.point + 1) + ", " + FormatMHz(*v.frequency) + " MHz\n";
    text += field.name;
    if (point.set == PlotSet::Default) text += " (default set)";
    if (point.set == PlotSet::Compare) text += " (" + std::string(compareName) + ")";
    text += ": " + ValueText(point.shown, field.width) + "\n";
    text += "Default: " + ValueText(v.defaultValue, field.width);
    if (!point.inRange)
        text += "\nOutside its range " + HexText(field.min, field.width) + " to " +
                HexText(field.max, field.width);
    return text;
}

}  // namespace dp
