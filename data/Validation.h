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
    int point = 0;         // from 0
    int fieldOffset = 0;   // inside the entry
    std::uint16_t address = 0;
    std::uint32_t oldValue = 0;
    std::uint32_t newValue = 0;
};

// Replaces every checked field above its maximum with DefaultImage's bytes; returns what it did.
std::vector<Repair> ValidateImage(CalibData& data);

}  // namespace dp
