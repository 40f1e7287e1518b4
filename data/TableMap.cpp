// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/TableMap.h"

#include <optional>

#include "data/Frequency.h"

namespace dp {
namespace {

// How a table is laid out: the fixed numbers of the radio's memory map. Everything else (the
// per-band bases) follows from these and the point counts.
struct TableLayout {
    BandList bands;
    std::vector<int> counts;
    int entrySize;
    std::uint16_t imageFirst;  // first entry of the first band that has points
    // 11-band tables keep their right-side bands ("150M R", "450M R") together after all the
    // left-side tables; they chain from this address instead of following the left side.
    std::optional<std::uint16_t> imageRightFirst;
    std::uint16_t freqFirst;  // first frequency point in FreqBlock
    // Rx Tuning only: its left-side image bases are not in band-list order ("AM" lies after
    // "250M"), so the memory map fixes them one by one.
    std::vector<std::uint16_t> fixedImageBases;
    // Rx Tuning only: FreqBlock room kept per band, which differs from the points shown
    // ("30M", "50M", "66M" keep room for points no page shows). Every band gets an offset.
    std::vector<int> freqReserved;
};

// Each band with points starts where the previous band with points ends; a band without points
// has base 0 and is skipped. Right-side bands run in a chain of their own from rightFirst.
std::vector<std::uint16_t> ChainBases(const TableLayout& t, std::uint16_t first,
                                      std::optional<std::uint16_t> rightFirst, int entrySize) {
    std::vector<std::uint16_t> bases(t.bands.size(), 0);
    std::uint32_t next = first;
    std::uint32_t nextRight = rightFirst.value_or(0);
    for (std::size_t i = 0; i < t.bands.size(); ++i) {
        if (t.counts[i] == 0) continue;
        const bool right = rightFirst && IsRightSideBand(static_cast<int>(i));
        std::uint32_t& cursor = right ? nextRight : next;
        bases[i] = static_cast<std::uint16_t>(cursor);
        cursor += static_cast<std::uint32_t>(t.counts[i] * entrySize);
    }
    return bases;
}

std::vector<std::uint16_t> ReservedFreqBases(const TableLayout& t) {
    std::vector<std::uint16_t> bases(t.bands.size(), 0);
    std::uint32_t next = t.freqFirst;
    for (std::size_t i = 0; i < t.bands.size(); ++i) {
        bases[i] = static_cast<std::uint16_t>(next);
        next += static_cast<std::uint32_t>(t.freqReserved[i] * kFreqPointSize);
    }
    return bases;
}

BandTable Build(const TableLayout& t) {
    BandTable table;
    table.bands = t.bands;
    table.counts = t.counts;
    table.entrySize = t.entrySize;
    table.imageBases = t.fixedImageBases.empty()
                           ? ChainBases(t, t.imageFirst, t.imageRightFirst, t.entrySize)
                           : t.fixedImageBases;
    // FreqBlock points of all bands, right sides included, are one run in list order.
    table.freqBases = t.freqReserved.empty()
                          ? ChainBases(t, t.freqFirst, std::nullopt, kFreqPointSize)
                          : ReservedFreqBases(t);
    return table;
}

const std::vector<int> kToneModCounts{3, 3, 3, 0, 6, 5, 6, 9, 0};

TableLayout Layout(TableId id) {
    switch (id) {
        case TableId::Power:
            return {BandList9, {14, 8, 23, 0, 21, 21, 26, 41, 0}, 4, 0xF400, {}, 0xD00, {}, {}};
        case TableId::RxTuning:
            return {
                BandList11,
                {0, 0, 0, 3, 6, 6, 5, 9, 13, 13, 0},
                2,
                0xF700,
                {},
                0x200,
                {0xF700, 0xF704, 0xF708, 0xF726, 0xF710, 0xFC24, 0xF71C, 0xF730, 0xF742, 0xFC30, 0},
                {2, 2, 3, 3, 6, 6, 5, 9, 13, 13, 0}};
        case TableId::TxMod:
            return {BandList9, {3, 3, 3, 0, 6, 5, 6, 9, 0}, 8, 0xF800, {}, 0x300, {}, {}};
        case TableId::ToneMod: return {BandList9, kToneModCounts, 16, 0xF918, {}, 0x400, {}, {}};
        // The Signal Mod page edits bytes +0xE/+0xF of the Tone Mod records, but keeps its own
        // frequency points.
        case TableId::SignalMod: return {BandList9, kToneModCounts, 16, 0xF918, {}, 0x500, {}, {}};
        case TableId::RxTest:
            return {BandList9, std::vector<int>(9, 1), 8, 0xF760, {}, 0x600, {}, {}};
        case TableId::Sql:
            return {BandList11, {1, 1, 2, 2, 3, 3, 3, 3, 5, 5, 3}, 8, 0xFB48, 0xFC50, 0x700, {},
                    {}};
        case TableId::Rssi:
            return {BandList11, std::vector<int>(11, 1), 4, 0xFC00, 0xFCA0, 0x800, {}, {}};
    }
    return {};
}

struct AllTables {
    std::array<BandTable, kAllTables.size()> tables;
    AllTables() {
        for (TableId id : kAllTables) tables[static_cast<std::size_t>(id)] = Build(Layout(id));
    }
};

}  // namespace

const BandTable& CalibTable(TableId id) {
    static const AllTables all;
    return all.tables[static_cast<std::size_t>(id)];
}

const char* TableName(TableId id) {
    switch (id) {
        case TableId::Power: return "Power";
        case TableId::RxTuning: return "Rx Tuning";
        case TableId::TxMod: return "Tx Mod";
        case TableId::ToneMod: return "Tone Mod";
        case TableId::SignalMod: return "Signal Mod";
        case TableId::RxTest: return "Rx Test";
        case TableId::Sql: return "SQL";
        case TableId::Rssi: return "RSSI";
    }
    return "";
}

const std::array<const char*, 11> SqlFineRowNames{"30M",  "50M",  "66M",  "AM",     "150M",  "250M",
                                                  "350M", "450M", "850M", "150M R", "450M R"};

bool IsBandWithPoints(const BandTable& table, std::size_t band) {
    return band < table.counts.size() && table.counts[band] > 0;
}

bool IsBandWithPoints(TableId id, const std::string& name) {
    const BandTable& table = CalibTable(id);
    for (std::size_t i = 0; i < table.bands.size(); ++i)
        if (IsBandWithPoints(table, i) && name == table.bands[i].name) return true;
    return false;
}

std::string BandWithPointsNames(TableId id) {
    const BandTable& table = CalibTable(id);
    std::string names;
    for (std::size_t i = 0; i < table.bands.size(); ++i)
        if (IsBandWithPoints(table, i))
            names += (names.empty() ? "" : ", ") + std::string(table.bands[i].name);
    return names;
}

}  // namespace dp
