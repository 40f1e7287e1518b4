// SPDX-License-Identifier: GPL-3.0-or-later
// Writes Default.dat: the reference calibration set that the program loads at start and
// repairs out-of-range values from. Usage: make_default_dat OUT.dat
//
// Reference frequency points are spread evenly over each band (the centres of n equal slices)
// and put on the 5 kHz grid. Each field gets a value at the band's first and last point and a
// straight line between, as calibration values drift across a band.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableFields.h"
#include "data/TableMap.h"

namespace {

using dp::TableId;

struct FieldReference {
    const char* field;  // column name, as in TableFields
    std::uint32_t atFirstPoint;
    std::uint32_t atLastPoint;
};

struct TableReference {
    TableId table;
    std::vector<FieldReference> fields;
};

const std::vector<TableReference> kReferenceValues{
    {TableId::Power,
     {{"Low", 0x30, 0x40}, {"Mid 2", 0x60, 0x70}, {"Mid 1", 0x90, 0xA0}, {"High", 0xC0, 0xD8}}},
    {TableId::RxTuning, {{"Adjust", 0x080, 0x380}}},
    {TableId::TxMod,
     {{"MIC Gain", 4, 4},
      {"MOD Gain", 5, 5},
      {"MIC Fine", 0x1400, 0x1600},
      {"MOD Fine", 0x1500, 0x1700},
      {"Limit Ctrl", 0x2000, 0x2000}}},
    {TableId::ToneMod,
     {{"67.0", 0x0900, 0x0A00},
      {"91.5", 0x0A00, 0x0B00},
      {"154.1", 0x0B00, 0x0C00},
      {"192.8", 0x0C00, 0x0D00},
      {"254.1", 0x0D00, 0x0E00},
      {"023N", 0x0800, 0x0900},
      {"MEV", 0x80, 0x80},
      {"not used", 0, 0}}},
    {TableId::SignalMod, {{"DTMF", 0x60, 0x68}, {"1750", 0x70, 0x78}}},
    {TableId::RxTest,
     {{"DISC Gain", 3, 3},
      {"AUDIO Gain", 6, 6},
      {"DISC Fine", 0x1500, 0x1500},
      {"AUDIO Fine", 0x1500, 0x1500},
      {"not used", 0, 0}}},
    {TableId::Sql,
     {{"W SQL1", 0x0500, 0x0580},
      {"W SQL9", 0x0300, 0x0380},
      {"N SQL1", 0x0540, 0x05C0},
      {"N SQL9", 0x0340, 0x03C0}}},
    {TableId::Rssi, {{"RSSI1", 0x0280, 0x0280}, {"RSSI9", 0x0700, 0x0700}}},
};

// Sql Fine: signed offsets per row, "W SQL" and "N SQL"; the neutral setting.
constexpr std::int8_t kSqlFineWide = 0;
constexpr std::int8_t kSqlFineNarrow = 0;

// Tone selectors sent with the Tone Mod columns: CTCSS tones in 0.1 Hz (67.0, 91.5, 154.1,
// 192.8, 254.1 Hz), then DCS code 023 (octal).
constexpr std::uint16_t kToneSelectors[dp::kToneSelectCount]{670, 915, 1541, 1928, 2541, 023};
// DTMF digit sent by the Signal Mod page.
constexpr std::uint8_t kDtmfDigit = 0x5;

constexpr std::uint32_t kGridUnits = 500;  // 5 kHz in units of 10 Hz

std::uint32_t ReferencePoint(const dp::Band& band, int index, int count) {
    const std::uint64_t span = band.upper - band.lower;
    const std::uint64_t centre = band.lower + span * (2 * index + 1) / (2 * count);
    return static_cast<std::uint32_t>((centre + kGridUnits / 2) / kGridUnits * kGridUnits);
}

std::uint32_t Interpolate(const FieldReference& ref, int index, int count) {
    if (count < 2) return ref.atFirstPoint;
    const auto first = static_cast<std::int64_t>(ref.atFirstPoint);
    const auto last = static_cast<std::int64_t>(ref.atLastPoint);
    return static_cast<std::uint32_t>(first + (last - first) * index / (count - 1));
}

bool Fill(const TableReference& reference, dp::CalibData& data) {
    const dp::BandTable& table = dp::CalibTable(reference.table);
    for (const FieldReference& ref : reference.fields) {
        const dp::Field* field = nullptr;
        for (const dp::Field& candidate : dp::TableFields(reference.table))
            if (std::strcmp(candidate.name, ref.field) == 0) field = &candidate;
        if (!field) {
            std::fprintf(stderr, "make_default_dat: %s has no field \"%s\"\n",
                         dp::TableName(reference.table), ref.field);
            return false;
        }
        for (std::size_t band = 0; band < table.bands.size(); ++band) {
            const int count = table.counts[band];
            for (int point = 0; point < count; ++point) {
                const std::uint32_t value = Interpolate(ref, point, count);
                if (value < field->min || value > field->max) {
                    std::fprintf(stderr, "make_default_dat: %s %s out of range\n",
                                 dp::TableName(reference.table), ref.field);
                    return false;
                }
                const auto address = static_cast<std::uint16_t>(
                    table.imageBases[band] + point * table.entrySize + field->offset);
                dp::WriteLE(data.ParamImage, address, field->width, value);
            }
        }
    }
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        const int count = table.counts[band];
        for (int point = 0; point < count; ++point) {
            const auto offset =
                static_cast<std::uint16_t>(table.freqBases[band] + point * dp::kFreqPointSize);
            dp::WriteFreqPoint(data.FreqBlock, offset,
                               ReferencePoint(table.bands[band], point, count));
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_default_dat OUT.dat\n");
        return 2;
    }
    dp::CalibData data;
    for (const TableReference& reference : kReferenceValues)
        if (!Fill(reference, data)) return 1;
    for (int row = 0; row < dp::kSqlFineRows; ++row) {
        data.ParamImage[dp::kSqlFineBase + row] = static_cast<std::uint8_t>(kSqlFineWide);
        data.ParamImage[dp::kSqlFineNarrowBase + row] = static_cast<std::uint8_t>(kSqlFineNarrow);
    }
    for (int i = 0; i < dp::kToneSelectCount; ++i)
        dp::WriteLE(data.FreqBlock, static_cast<std::uint16_t>(dp::kToneSelectTable + 2 * i), 2,
                    kToneSelectors[i]);
    data.FreqBlock[dp::kDtmfCode] = kDtmfDigit;

    const dp::FileResult saved = dp::SaveParamFileAs(data, argv[1]);
    if (!saved.ok) {
        std::fprintf(stderr, "make_default_dat: cannot write %s: %s\n", argv[1],
                     saved.message.c_str());
        return 1;
    }
    return 0;
}
