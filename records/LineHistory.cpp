// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/LineHistory.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "data/MiddleMean.h"

namespace dp {

// Gathers the values that the latest matching alignments set, grouped by band, point and field,
// and reduces each group to its middle. The store picks the alignments newest first, using the
// filter defined here to drop this radio and serials with another prefix. Groups with too few
// values are left out at the end.
std::vector<HistoryValue> LineHistory(RecordStore& store, const HistoryQuery& query) {
    const auto wanted = [&](const std::string& serial) {
        if (!query.serial.empty() && serial == query.serial) return false;
        return query.serialPrefix.empty() || serial.starts_with(query.serialPrefix);
    };
    const std::vector<AlignedValues> alignments =
        store.LastAlignments(query.table, query.station, wanted, query.last);
    using Key = std::tuple<std::string, int, std::string>;
    std::map<Key, std::vector<std::int64_t>> values;
    // The map sorts by key, so this list keeps the order in which keys first appear, newest
    // alignment first.
    std::vector<Key> order;
    for (const AlignedValues& alignment : alignments) {
        // A record that aligned a value twice (a rerun of a band) counts its last.
        std::map<Key, std::int64_t> last;
        for (const AlignedValues::Value& row : alignment.values)
            last[{row.band, row.point, row.field}] = row.value;
        for (const AlignedValues::Value& row : alignment.values) {
            const Key key{row.band, row.point, row.field};
            const auto kept = last.find(key);
            // A key's first row takes the last value and erases it, so repeats stop here: rows 100
            // then 104 count once, as 104.
            if (kept == last.end()) continue;
            if (values.find(key) == values.end()) order.push_back(key);
            values[key].push_back(kept->second);
            last.erase(kept);
        }
    }
    std::vector<HistoryValue> history;
    for (const Key& key : order) {
        const std::vector<std::int64_t>& found = values[key];
        // A `least` of 0 acts as 1.
        if (found.size() < std::max<std::size_t>(query.least, 1)) continue;
        history.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key),
                           MiddleMean(std::vector<double>(found.begin(), found.end())),
                           found.size()});
    }
    return history;
}

}  // namespace dp
