// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/LineCapability.h"

#include <algorithm>
#include <cmath>

#include "records/RecordStore.h"

namespace dp {

// Turns the store's verify summaries into capability figures. LineCapability asks the store for
// the summaries, looks up the limits of each, has the store count the values outside where needed,
// and passes the three to CapabilityOf, which does the arithmetic without touching the store. A
// figure that cannot be computed stays empty, so callers must test sd, cp and cpk before use.
CapabilityFigures CapabilityOf(const VerifySummary& summary,
                               const std::optional<CharacteristicLimits>& limits,
                               std::int64_t outside) {
    CapabilityFigures figures;
    figures.characteristic = summary.characteristic;
    figures.unit = summary.unit;
    figures.count = summary.count;
    figures.mean = summary.mean;
    figures.min = summary.min;
    figures.max = summary.max;
    figures.outside = outside;
    if (limits) {
        figures.lsl = limits->lower;
        figures.usl = limits->upper;
    }
    if (summary.count < 2) return figures;
    // The sum comes from floating-point sums, so it is held at zero or above before the root.
    const double sd = std::sqrt(
        std::max(0.0, summary.squaredDeviations / static_cast<double>(summary.count - 1)));
    figures.sd = sd;
    // Identical values give no spread to measure the limits by: no index rather than infinity.
    if (!(sd > 0)) return figures;
    // Limits 8 and 14 with mean 10 and sd 0.5 give cp 6 / 3 = 2, while cpk takes the nearer limit:
    // 2 / 1.5 = 1.33.
    if (figures.lsl && figures.usl) figures.cp = (*figures.usl - *figures.lsl) / (6 * sd);
    std::optional<double> nearest;
    if (figures.usl) nearest = *figures.usl - summary.mean;
    if (figures.lsl)
        nearest =
            std::min(nearest.value_or(summary.mean - *figures.lsl), summary.mean - *figures.lsl);
    // A mean beyond a limit makes this distance, and so cpk, negative.
    if (nearest) figures.cpk = *nearest / (3 * sd);
    return figures;
}

std::vector<CapabilityFigures> LineCapability(RecordStore& store, const StationRunFilter& filter,
                                              const std::string& table, const std::string& band,
                                              const LimitsLookup& limits) {
    std::vector<CapabilityFigures> figures;
    for (const VerifySummary& summary : store.VerifySummaries(filter, table, band)) {
        const Characteristic& c = summary.characteristic;
        const std::optional<CharacteristicLimits> range =
            limits ? limits(c.table, c.band, c.field) : std::nullopt;
        // The database counts the values outside only where its least or greatest lies there.
        std::int64_t outside = 0;
        // Least and greatest both within the range prove the count is zero, which spares a query.
        if (range && ((range->lower && summary.min < *range->lower) ||
                      (range->upper && summary.max > *range->upper)))
            outside = store.CountVerifyOutside(filter, c, range->lower, range->upper);
        figures.push_back(CapabilityOf(summary, range, outside));
    }
    return figures;
}

}  // namespace dp
