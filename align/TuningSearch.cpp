// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/TuningSearch.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace dp {
namespace {

constexpr int kCoarseValues = 5;  // -2..+2 half windows
// How far below the best reading the readings still count as the peak's top, for the fit.
constexpr double kFitDepthDb = 6.0;

struct Exhausted {};

// y = a (x - x0)^2 + b (x - x0) + c through the readings, by least squares.
std::optional<double> FitVertex(const std::vector<std::pair<int, double>>& points, double x0) {
    if (points.size() < 3) return std::nullopt;
    double s[5] = {};  // sums of x^0..x^4
    double t[3] = {};  // sums of y x^0..x^2
    for (const auto& [value, sinad] : points) {
        const double x = value - x0;
        double power = 1.0;
        for (int k = 0; k < 5; ++k) {
            s[k] += power;
            if (k < 3) t[k] += sinad * power;
            power *= x;
        }
    }
    // The normal equations [s4 s3 s2; s3 s2 s1; s2 s1 s0] (a b c) = (t2 t1 t0), by Cramer.
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g,
                         double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double det = det3(s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]);
    if (std::abs(det) < 1e-12) return std::nullopt;
    const double a = det3(t[2], s[3], s[2], t[1], s[2], s[1], t[0], s[1], s[0]) / det;
    const double b = det3(s[4], t[2], s[2], s[3], t[1], s[1], s[2], t[0], s[0]) / det;
    if (!(a < 0.0)) return std::nullopt;  // no peak: a slope or a dip
    return x0 - b / (2.0 * a);
}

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
    double SinadOf(int value) const { return seen_.at(value); }

    // The value read with the most SINAD in [lo, hi] (the first of equals).
    std::optional<int> Best(int lo, int hi) const {
        std::optional<int> best;
        for (auto at = seen_.lower_bound(lo); at != seen_.end() && at->first <= hi; ++at)
            if (!best || at->second > seen_.at(*best)) best = at->first;
        return best;
    }

    // The vertex of the parabola through the peak's top: the readings in [lo, hi] within
    // kFitDepthDb of the best (at least the three nearest to it), kept inside their span; the
    // best of them when they show no peak. A parabola describes a resonance's top, not its
    // tails, and over a broad peak this takes every reading, which averages the noise best.
    int Vertex(int lo, int hi) const {
        const int best = *Best(lo, hi);
        const double top = seen_.at(best);
        std::vector<std::pair<int, double>> points;
        std::vector<std::pair<int, int>> byDistance;  // (distance, value) of the others
        for (auto at = seen_.lower_bound(lo); at != seen_.end() && at->first <= hi; ++at) {
            if (at->second >= top - kFitDepthDb)
                points.emplace_back(at->first, at->second);
            else
                byDistance.emplace_back(std::abs(at->first - best), at->first);
        }
        std::sort(byDistance.begin(), byDistance.end());
        for (std::size_t i = 0; points.size() < 3 && i < byDistance.size(); ++i)
            points.emplace_back(byDistance[i].second, seen_.at(byDistance[i].second));
        std::sort(points.begin(), points.end());
        const std::optional<double> vertex = FitVertex(points, best);
        if (!vertex) return best;
        const double inside =
            std::clamp(*vertex, double(points.front().first), double(points.back().first));
        return std::clamp(static_cast<int>(std::lround(inside)), lo, hi);
    }

private:
    const TuningGoal& goal_;
    const MeasureSinad& measure_;
    TuningOutcome& outcome_;
    std::map<int, double> seen_;
};

}  // namespace

const char* TuningOutcome::Flag() const {
    if (edge) return "edge";
    if (weak) return "weak";
    if (exhausted) return "max-readings";
    return "";
}

TuningOutcome SearchTuning(const TuningGoal& goal, int start, const MeasureSinad& measure) {
    TuningOutcome outcome;
    Search search(goal, measure, outcome);
    const int window = std::max(goal.window, 1);
    const int half = std::max(window / 2, 1);
    const int centre = std::clamp(start, goal.lowest, goal.highest);
    const auto inRange = [&](int value) { return std::clamp(value, goal.lowest, goal.highest); };
    int lo = inRange(centre - window);
    int hi = inRange(centre + window);
    int result = centre;
    try {
        // Coarse: the window at half-window steps, the start first.
        search.Read(centre);
        for (int k = 1; k <= kCoarseValues / 2; ++k) {
            search.Read(inRange(centre - k * half));
            search.Read(inRange(centre + k * half));
        }
        int best = *search.Best(lo, hi);
        if (best == lo && lo > goal.lowest) {
            outcome.widened = true;
            search.Read(inRange(lo - half));
            lo = inRange(lo - window);
            search.Read(lo);
        } else if (best == hi && hi < goal.highest) {
            outcome.widened = true;
            search.Read(inRange(hi + half));
            hi = inRange(hi + window);
            search.Read(hi);
        }
        best = *search.Best(lo, hi);
        result = best;
        // The peak beyond the (widened) window, or at the end of the range: nothing to refine.
        if (best == lo || best == hi) {
            outcome.edge = true;
        } else {
            int estimate = search.Vertex(lo, hi);
            for (int spacing = std::max(half / 2, 1);; spacing = std::max(spacing / 2, 1)) {
                result = estimate;
                search.Read(estimate);
                search.Read(std::clamp(estimate - spacing, lo, hi));
                search.Read(std::clamp(estimate + spacing, lo, hi));
                const int next = search.Vertex(lo, hi);
                const bool settled = std::abs(next - estimate) <= std::max(spacing / 4, 1);
                result = estimate = next;
                if (settled || spacing == 1) break;
            }
            search.Read(result);
        }
    } catch (const Exhausted&) {
        outcome.exhausted = true;
        // The readings ran out before the vertex was read: the best reading stands.
        if (!search.Seen(result)) result = search.Best(goal.lowest, goal.highest).value_or(centre);
    }
    outcome.value = result;
    outcome.sinadDb = search.Seen(result) ? search.SinadOf(result) : 0.0;
    outcome.weak = outcome.sinadDb < goal.minSinadDb;
    return outcome;
}

int TuningStart(std::optional<int> lastResult, std::optional<int> storedAtLast, int storedHere,
                int highest) {
    const auto inRange = [&](int value) { return value >= 0 && value <= highest; };
    int start = inRange(storedHere) ? storedHere : (highest + 1) / 2;
    if (lastResult) {
        start = *lastResult;
        if (storedAtLast && inRange(*storedAtLast) && inRange(storedHere))
            start += storedHere - *storedAtLast;
    }
    return std::clamp(start, 0, highest);
}

}  // namespace dp
