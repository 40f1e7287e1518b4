// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Validation.h"

#include "data/TableFields.h"
#include "data/TableMap.h"

namespace dp {

// The tables are walked in image-map order; Power, Signal Mod, the unused bytes and the Sql Fine
// values have no checked fields.
std::vector<Repair> ValidateImage(CalibData& data) {
    std::vector<Repair> repairs;
    // Without a default set the "repair" would be zeros: the fields are left as they are.
    if (!data.DefaultLoaded) return repairs;
    for (TableId id : kAllTables) {
        const BandTable& table = CalibTable(id);
        for (std::size_t band = 0; band < table.bands.size(); ++band) {
            for (int point = 0; point < table.counts[band]; ++point) {
                for (const Field& field : TableFields(id)) {
                    if (field.aboveMax != AboveMax::FromDefault) continue;
                    const auto address = static_cast<std::uint16_t>(
                        table.imageBases[band] + point * table.entrySize + field.offset);
                    const std::uint32_t value = ReadLE(data.ParamImage, address, field.width);
                    if (value <= field.max) continue;
                    const std::uint32_t replacement =
                        ReadLE(data.DefaultImage, address, field.width);
                    WriteLE(data.ParamImage, address, field.width, replacement);
                    repairs.push_back({TableName(id), table.bands[band].name, point, field.offset,
                                       field.name, field.width, address, value, replacement});
                }
            }
        }
    }
    return repairs;
}

}  // namespace dp
