// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calibration tables of the image: band list, points per band, and the per-band bases in
// ParamImage and FreqBlock. The bases are computed once from the fixed first bases and the
// point counts; nothing here is a typed-in list of addresses except where the radio's memory
// map fixes them (right-side bands, the Rx Tuning image bases).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/BandPlan.h"

namespace dp {

enum class TableId { Power, RxTuning, TxMod, ToneMod, SignalMod, RxTest, Sql, Rssi };

struct BandTable {
    BandList bands;
    std::vector<int> counts;                // points shown per band (0: no table, no tab)
    std::vector<std::uint16_t> imageBases;  // ParamImage address of the band's first entry
    std::vector<std::uint16_t> freqBases;   // FreqBlock offset of the band's first point
    int entrySize = 0;                      // bytes per point in ParamImage
};

const BandTable& CalibTable(TableId id);

// A band with points: one that has a table (and a tab on its page). The others have neither.
bool IsBandWithPoints(const BandTable& table, std::size_t band);
bool IsBandWithPoints(TableId id, const std::string& name);
// "30M, 50M, ...": the names of the table's bands with points, for messages.
std::string BandWithPointsNames(TableId id);

// Every table, in the order of the image map (Tone Mod and Signal Mod share their records).
constexpr std::array<TableId, 8> kAllTables{TableId::Power,   TableId::RxTuning,  TableId::TxMod,
                                            TableId::ToneMod, TableId::SignalMod, TableId::RxTest,
                                            TableId::Sql,     TableId::Rssi};

// The page's name of a table: "Power", "Rx Tuning", "Tx Mod", "Tone Mod", "Signal Mod",
// "Rx Test", "SQL", "RSSI".
const char* TableName(TableId id);

// Sql Fine: 11 rows (BandList9 names, then "150M R", "450M R"), "W SQL" at 0xF7E0 + r,
// "N SQL" at 0xF7EB + r.
constexpr std::uint16_t kSqlFineBase = 0xF7E0;
constexpr int kSqlFineRows = 11;
extern const std::array<const char*, 11> SqlFineRowNames;

// Tone settings of the Tone Mod page and the Signal Mod page's DTMF code (FreqBlock offsets).
constexpr std::uint16_t kToneSelectTable = 0xFC0;  // 0xFC0..0xFCB
constexpr std::uint16_t kDtmfCode = 0xFD0;

}  // namespace dp
