// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a search starts when the line has aligned radios like this one before: for a value
// (table, band, point, field) what the line's earlier alignments found, filled in by the caller
// from wherever the line keeps them; and this radio's own offset from them, learned from the
// values found so far in the run. Radios of one line are alike: a start from the line's values
// moved by this radio's offset is within a reading or two of the value sought. Without history
// the searches start as they would anyway.
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/TableMap.h"

namespace dp {

class StartHistory {
public:
    // `value`: what the line's alignments found there (a median: it need not be whole).
    void Add(TableId table, const std::string& band, int point, const std::string& field,
             double value);
    std::optional<double> Find(TableId table, const std::string& band, int point,
                               const std::string& field) const;
    bool Empty() const { return values_.empty(); }
    std::size_t Size() const { return values_.size(); }
    // The values it holds of `table`.
    std::size_t Count(TableId table) const;

private:
    using Key = std::tuple<TableId, std::string, int, std::string>;
    std::map<Key, double> values_;
};

// This radio's offset from the line, per band: the middle (data/MiddleMean.h) of the differences
// between what the run found and what the history held there. A field's own differences in the band
// come first where there are any (a transmitter's level bytes move by different amounts for one
// offset in dB), then those of the band's other fields.
class HistoryOffsets {
public:
    void Found(const std::string& band, const std::string& field, double found, double history);
    double Offset(const std::string& band, const std::string& field) const;

private:
    std::map<std::string, std::map<std::string, std::vector<double>>> differences_;
};

// The start from the history: its value there moved by the radio's offset, rounded into
// lowest..highest; nullopt where the history holds nothing.
std::optional<int> StartFromHistory(const StartHistory& history, const HistoryOffsets& offsets,
                                    TableId table, const std::string& band, int point,
                                    const std::string& field, int lowest, int highest);

}  // namespace dp
