// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/TableLocation.h"

#include "data/TableFields.h"

namespace dp {

// Turns an image address back into the table, band, point and field it lies in, using the layout
// CalibTable holds. The overload without a table tries one table after another and returns the
// first hit, and DescribeLocation makes message text of a hit.
std::optional<TableLocation> LocateImageAddress(TableId id, std::uint16_t address) {
    const BandTable& table = CalibTable(id);
    if (table.entrySize <= 0) return std::nullopt;
    for (std::size_t band = 0; band < table.bands.size() && band < table.counts.size(); ++band) {
        const int start = table.imageBases[band];
        // The end is exclusive. A band without points gives an empty range and so matches nothing,
        // whatever its base.
        const int end = start + table.counts[band] * table.entrySize;
        if (address < start || address >= end) continue;
        const int offset = address - start;
        // With Power's first band at 0xF400 and 4 bytes per entry, 0xF406 has offset 6: point 2,
        // entryOffset 2.
        TableLocation where{id,
                            static_cast<int>(band),
                            offset / table.entrySize + 1,
                            offset % table.entrySize,
                            table.bands[band].name,
                            ""};
        for (const Field& field : TableFields(id)) {
            if (where.entryOffset >= field.offset && where.entryOffset < field.offset + field.width)
                where.fieldName = field.name;
        }
        return where;
    }
    return std::nullopt;
}

std::optional<TableLocation> LocateImageAddress(std::uint16_t address) {
    // Tone Mod and Signal Mod cover the same addresses, so those are reported as Tone Mod, which
    // comes first.
    for (TableId id : kAllTables)
        if (auto where = LocateImageAddress(id, address)) return where;
    return std::nullopt;
}

std::string DescribeLocation(const TableLocation& where) {
    std::string text = std::string(TableName(where.table)) + ' ' + where.bandName + " point " +
                       std::to_string(where.point);
    if (!where.fieldName.empty()) text += " (" + where.fieldName + ")";
    return text;
}

}  // namespace dp
