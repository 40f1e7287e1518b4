// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/TableWalk.h"

#include "data/Frequency.h"

namespace dp {

// Reads a calibration set into a flat list of field values, each paired with its default and a
// range check. WalkTable calls WalkBand for one band index after another and joins the results, so
// the order inside a band is decided in WalkBand alone. Both bounds of a field's range are
// inclusive.
bool InFieldRange(const Field& field, std::uint32_t value) {
    return value >= field.min && value <= field.max;
}

std::vector<FieldValue> WalkBand(TableId id, int band, const CalibSet& set,
                                 const ImageBuffer& defaults) {
    const BandTable& table = CalibTable(id);
    std::vector<FieldValue> values;
    if (band < 0 || static_cast<std::size_t>(band) >= table.bands.size()) return values;
    const auto fields = TableFields(id);
    const int count = table.counts[band];
    values.reserve(static_cast<std::size_t>(count) * fields.size());
    for (int point = 0; point < count; ++point) {
        const auto freqOffset =
            static_cast<std::uint16_t>(table.freqBases[band] + point * kFreqPointSize);
        // Read once per point: all fields of the point carry the same frequency, or the same empty
        // value.
        const std::optional<std::uint32_t> frequency = ReadFreqPoint(set.freqBlock, freqOffset);
        const auto entry =
            static_cast<std::uint16_t>(table.imageBases[band] + point * table.entrySize);
        for (const Field& field : fields) {
            FieldValue v;
            v.band = band;
            v.point = point;
            v.frequency = frequency;
            v.field = &field;
            // For Power's first band at 0xF400 with 4-byte entries, point 2 starts at 0xF408 and a
            // field at offset 1 is at 0xF409.
            v.address = static_cast<std::uint16_t>(entry + field.offset);
            v.value = ReadLE(set.image, v.address, field.width);
            // The default image has the same layout, so one address serves both reads.
            v.defaultValue = ReadLE(defaults, v.address, field.width);
            v.inRange = InFieldRange(field, v.value);
            values.push_back(v);
        }
    }
    return values;
}

std::vector<FieldValue> WalkTable(TableId id, const CalibSet& set, const ImageBuffer& defaults) {
    std::vector<FieldValue> values;
    const int bands = static_cast<int>(CalibTable(id).bands.size());
    for (int band = 0; band < bands; ++band) {
        std::vector<FieldValue> ofBand = WalkBand(id, band, set, defaults);
        values.insert(values.end(), ofBand.begin(), ofBand.end());
    }
    return values;
}

}  // namespace dp
