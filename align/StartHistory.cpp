// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/StartHistory.h"

#include <algorithm>
#include <cmath>

#include "data/MiddleMean.h"

namespace dp {
namespace {}  // namespace

// Predicts where a search should begin from values that earlier alignments found, shifted by how
// this radio differs from them. Add fills the history, a repeated key replacing the earlier value;
// Found gathers differences as the run goes on, and StartFromHistory joins the two. Until Found
// has recorded something in a band, the shift there is zero and the plain history value is the
// start.
void StartHistory::Add(TableId table, const std::string& band, int point, const std::string& field,
                       double value) {
    values_[{table, band, point, field}] = value;
}

std::optional<double> StartHistory::Find(TableId table, const std::string& band, int point,
                                         const std::string& field) const {
    const auto found = values_.find({table, band, point, field});
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::size_t StartHistory::Count(TableId table) const {
    std::size_t count = 0;
    for (const auto& [key, value] : values_) count += std::get<0>(key) == table ? 1 : 0;
    return count;
}

void HistoryOffsets::Found(const std::string& band, const std::string& field, double found,
                           double history) {
    // Positive when this radio needed more than the history held: found 105 against 100 adds 5.
    differences_[band][field].push_back(found - history);
}

double HistoryOffsets::Offset(const std::string& band, const std::string& field) const {
    const auto inBand = differences_.find(band);
    if (inBand == differences_.end()) return 0.0;
    if (const auto own = inBand->second.find(field); own != inBand->second.end())
        return MiddleMean(own->second);
    // Without differences of its own the field borrows those of the band's other fields. The pool
    // is not empty, as Found creates an entry and fills it in one step.
    std::vector<double> all;
    for (const auto& [name, differences] : inBand->second)
        all.insert(all.end(), differences.begin(), differences.end());
    return MiddleMean(all);
}

std::optional<int> StartFromHistory(const StartHistory& history, const HistoryOffsets& offsets,
                                    TableId table, const std::string& band, int point,
                                    const std::string& field, int lowest, int highest) {
    const std::optional<double> value = history.Find(table, band, point, field);
    if (!value) return std::nullopt;
    // With 100.5 in the history and an offset of -3 the sum is 97.5, which lround takes to 98. The
    // clamp needs lowest <= highest.
    const double moved = *value + offsets.Offset(band, field);
    return static_cast<int>(std::clamp<long>(std::lround(moved), static_cast<long>(lowest),
                                             static_cast<long>(highest)));
}

}  // namespace dp
