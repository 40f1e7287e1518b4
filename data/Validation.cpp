#include "data/Validation.h"

#include <array>
#include <span>

#include "data/TableFields.h"
#include "data/TableMap.h"

namespace dp {
namespace {

struct CheckedField {
    int offset;
    int width;
    std::uint32_t max;
};

// One check: the table walked (its bases), the point counts this check uses, the fields.
struct Check {
    TableId table;
    std::vector<int> counts;
    std::vector<CheckedField> fields;
};

// Not checked: the Power table, Tone Mod record bytes +0xC..+0xF, Rx Test bytes +6/+7 and the
// Sql Fine values; nor the Rx Tuning bands without points ("30M", "50M", "66M", "850M").
const std::array<Check, 6>& Checks() {
    static const std::array<Check, 6> checks{{
        {TableId::RxTuning, {0, 0, 0, 3, 6, 6, 5, 9, 13, 13, 0}, {{0, 2, 0x3FF}}},
        {TableId::TxMod,
         {3, 3, 3, 0, 6, 5, 6, 9, 0},
         {{0, 1, 7}, {1, 1, 7}, {2, 2, 0x2A73}, {4, 2, 0x2A73}, {6, 2, 0x3FFF}}},
        {TableId::ToneMod,
         {3, 3, 3, 0, 6, 5, 6, 9, 0},
         {{0, 2, 0x3FFF},
          {2, 2, 0x3FFF},
          {4, 2, 0x3FFF},
          {6, 2, 0x3FFF},
          {8, 2, 0x3FFF},
          {10, 2, 0x3FFF}}},
        {TableId::RxTest,
         std::vector<int>(9, 1),
         {{0, 1, 7}, {1, 1, 7}, {2, 2, 0x2A73}, {4, 2, 0x2A73}}},
        {TableId::Sql,
         {1, 1, 2, 2, 3, 3, 3, 3, 5, 5, 3},
         {{0, 2, 0x3FFF}, {2, 2, 0x3FFF}, {4, 2, 0x3FFF}, {6, 2, 0x3FFF}}},
        {TableId::Rssi, std::vector<int>(11, 1), {{0, 2, 0x3FFF}, {2, 2, 0x3FFF}}},
    }};
    return checks;
}

}  // namespace

std::vector<Repair> ValidateImage(CalibData& data) {
    std::vector<Repair> repairs;
    // Without a default set the "repair" would be zeros: the fields are left as they are.
    if (!data.DefaultLoaded) return repairs;
    for (const Check& check : Checks()) {
        const BandTable& table = CalibTable(check.table);
        for (std::size_t band = 0; band < table.bands.size(); ++band) {
            for (int point = 0; point < check.counts[band]; ++point) {
                for (const CheckedField& field : check.fields) {
                    const auto address = static_cast<std::uint16_t>(
                        table.imageBases[band] + point * table.entrySize + field.offset);
                    const std::uint32_t value = ReadLE(data.ParamImage, address, field.width);
                    if (value <= field.max) continue;
                    const std::uint32_t replacement =
                        ReadLE(data.DefaultImage, address, field.width);
                    WriteLE(data.ParamImage, address, field.width, replacement);
                    repairs.push_back({TableName(check.table), table.bands[band].name, point,
                                       field.offset, FieldName(check.table, field.offset),
                                       field.width, address, value, replacement});
                }
            }
        }
    }
    return repairs;
}

}  // namespace dp
