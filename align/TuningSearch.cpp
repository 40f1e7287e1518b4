// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/TuningSearch.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace dp {
namespace {

constexpr double kGolden = 0.6180339887498949;
// The bracket is closed when it spans this many steps: the best value read is then within two
// steps of the peak, which is as close as SINAD's noise lets readings tell apart.
constexpr int kClosedSpan = 4;

struct Exhausted {};

class Search {
public:
    Search(const TuningGoal& goal, const MeasureSinad& measure, TuningOutcome& outcome)
        : goal_(goal), measure_(measure), outcome_(outcome) {}

    double Read(int value) {
        if (const auto found = seen_.find(value); found != seen_.end()) return found->second;
        if (outcome_.readings >= goal_.maxReadings) throw Exhausted{};
        const double sinad = measure_(value);
        ++outcome_.readings;
        seen_[value] = sinad;
        outcome_.path.push_back({value, sinad});
        return sinad;
    }
    bool Seen(int value) const { return seen_.count(value) > 0; }

    // Golden-section search over [lo, hi], ending with its bracket closed; the window's own ends
    // are read when the bracket closes on them, so that a peak on an edge shows.
    void Bracket(int lo, int hi) {
        int a = lo;
        int b = hi;
        if (b - a > kClosedSpan) {
            int c = std::clamp(b - Span(a, b), a + 1, b - 2);
            int d = std::clamp(a + Span(a, b), c + 1, b - 1);
            double fc = Read(c);
            double fd = Read(d);
            while (b - a > kClosedSpan) {
                if (fc >= fd) {
                    b = d;
                    d = c;
                    fd = fc;
                    c = std::min(b - Span(a, b), d - 1);
                    if (c <= a) break;
                    fc = Read(c);
                } else {
                    a = c;
                    c = d;
                    fc = fd;
                    d = std::max(a + Span(a, b), c + 1);
                    if (d >= b) break;
                    fd = Read(d);
                }
            }
        }
        for (int value = a + 1; value < b; ++value) Read(value);
        if (a == lo) Read(a);
        if (b == hi) Read(b);
    }

    // The value read with the most SINAD in [lo, hi] (the first of equals).
    std::optional<int> Best(int lo, int hi) const {
        std::optional<int> best;
        for (auto at = seen_.lower_bound(lo); at != seen_.end() && at->first <= hi; ++at)
            if (!best || at->second > seen_.at(*best)) best = at->first;
        return best;
    }
    std::optional<int> Best() const { return Best(goal_.lowest, goal_.highest); }
    double SinadOf(int value) const { return seen_.at(value); }

private:
    static int Span(int a, int b) { return static_cast<int>(std::lround((b - a) * kGolden)); }

    const TuningGoal& goal_;
    const MeasureSinad& measure_;
    TuningOutcome& outcome_;
    std::map<int, double> seen_;
};

}  // namespace

const char* TuningOutcome::Flag() const {
    if (weak) return "weak";
    if (edge) return "edge";
    if (exhausted) return "max-readings";
    return "";
}

TuningOutcome SearchTuning(const TuningGoal& goal, int start, const MeasureSinad& measure) {
    TuningOutcome outcome;
    Search search(goal, measure, outcome);
    const int window = std::max(goal.window, 1);
    const int centre = std::clamp(start, goal.lowest, goal.highest);
    int lo = std::max(goal.lowest, centre - window);
    int hi = std::min(goal.highest, centre + window);
    try {
        search.Bracket(lo, hi);
        const int best = *search.Best(lo, hi);
        // On an edge that is not the end of the range: once more, a window's width beyond it.
        if (best == lo && lo > goal.lowest) {
            outcome.widened = true;
            hi = lo;
            lo = std::max(goal.lowest, lo - window);
            search.Bracket(lo, hi);
        } else if (best == hi && hi < goal.highest) {
            outcome.widened = true;
            lo = hi;
            hi = std::min(goal.highest, hi + window);
            search.Bracket(lo, hi);
        }
    } catch (const Exhausted&) {
        outcome.exhausted = true;
    }
    if (const std::optional<int> best = search.Best()) {
        outcome.value = *best;
        outcome.sinadDb = search.SinadOf(*best);
        // Still on the window's outer edge (or the end of the range), with nothing read beyond.
        outcome.edge =
            (*best == lo && !search.Seen(*best - 1)) || (*best == hi && !search.Seen(*best + 1));
        outcome.weak = outcome.sinadDb < goal.minSinadDb;
    } else {
        outcome.value = centre;
    }
    return outcome;
}

int TuningStart(const std::vector<std::pair<double, int>>& earlier, double mhz, int storedHere,
                std::optional<int> storedPrevious, int highest) {
    const auto inRange = [&](int value) { return value >= 0 && value <= highest; };
    double start = inRange(storedHere) ? storedHere : (highest + 1) / 2;
    if (earlier.size() >= 2) {
        const auto& last = earlier.back();
        const auto& before = earlier[earlier.size() - 2];
        start = last.second;
        if (last.first != before.first)
            start +=
                (last.second - before.second) / (last.first - before.first) * (mhz - last.first);
    } else if (earlier.size() == 1) {
        start = earlier.back().second;
        if (storedPrevious && inRange(*storedPrevious) && inRange(storedHere))
            start += storedHere - *storedPrevious;
    }
    return std::clamp(static_cast<int>(std::lround(start)), 0, highest);
}

}  // namespace dp
