// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Repair of out-of-range calibration fields from DefaultImage.
#include <cstdint>
#include <string>
#include <vector>

#include "data/Buffers.h"

namespace dp {

struct Repair {
    std::string table;
    std::string band;
    int point = 0;        // from 0
    int fieldOffset = 0;  // inside the entry
    std::string field;    // the field's column name
    int width = 0;        // bytes
    std::uint16_t address = 0;
    std::uint32_t oldValue = 0;
    std::uint32_t newValue = 0;
};

// Checks the fields the schema (TableFields) marks, table by table in image-map order (Rx Tuning,
// Tx Mod, Tone Mod, Rx Test, SQL, RSSI have such fields). Replaces every checked field above its
// maximum with DefaultImage's bytes; the repaired value is not checked again. Returns what it
// did, in the order it did it. Repairs nothing while no default set is loaded (DefaultLoaded).
std::vector<Repair> ValidateImage(CalibData& data);

}  // namespace dp
