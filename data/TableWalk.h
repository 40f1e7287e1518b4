// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One walk of a calibration table: every point of every band with each field's value, the same
// field in the default image and whether the value lies in the field's range. The chart window
// and the CSV export both read their numbers from here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "data/TableFields.h"
#include "data/TableMap.h"

namespace dp {

// The buffers one calibration set is read from (the current set, or a file opened beside it).
struct CalibSet {
    const FreqBlockBuffer& freqBlock;
    const ImageBuffer& image;
};

struct FieldValue {
    int band = 0;   // index into the table's band list
    int point = 0;  // from 0 inside the band
    // The point's frequency in 10 Hz units; empty when its FreqBlock word is not packed BCD.
    std::optional<std::uint32_t> frequency;
    const Field* field = nullptr;
    std::uint16_t address = 0;  // ParamImage address of the field
    std::uint32_t value = 0;
    std::uint32_t defaultValue = 0;  // the same field in the default image
    bool inRange = true;             // field.min <= value <= field.max
};

bool InFieldRange(const Field& field, std::uint32_t value);

// Band after band in band-list order, point after point, field after field in schema order.
// Bands without points yield nothing.
std::vector<FieldValue> WalkTable(TableId id, const CalibSet& set, const ImageBuffer& defaults);
// The same for one band of the table (nothing for a band without points or out of the list).
std::vector<FieldValue> WalkBand(TableId id, int band, const CalibSet& set,
                                 const ImageBuffer& defaults);

}  // namespace dp
