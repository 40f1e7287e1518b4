// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/TuningSearch.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace dp {
namespace {

// How far below the best reading the readings still count as the peak's top, for the fit.
constexpr double kFitDepthDb = 6.0;
// Readings that all lie within this of one another below the goal's minimum show no rise to
// follow: hiss, with the peak somewhere else.
constexpr double kHissSpreadDb = 1.0;

struct Exhausted {};

// The parabola a (x - x0)^2 + b (x - x0) + c, and the value its search takes from it.
struct Fit {
    double a = 0.0, b = 0.0, c = 0.0, x0 = 0.0;
    double vertex = 0.0;
    double At(double x) const { return (a * (x - x0) + b) * (x - x0) + c; }
};

// y = a (x - x0)^2 + b (x - x0) + c through the readings, by least squares; its vertex when it
// opens downwards.
std::optional<Fit> FitParabola(const std::vector<std::pair<int, double>>& points, double x0) {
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
    const double c = det3(s[4], s[3], t[2], s[3], s[2], t[1], s[2], s[1], t[0]) / det;
    if (!(a < 0.0)) return std::nullopt;  // no peak: a slope or a dip
    return Fit{a, b, c, x0, x0 - b / (2.0 * a)};
}

class Search {
public:
    Search(const TuningGoal& goal, const MeasureSinad& measure, TuningOutcome& outcome)
        : goal_(goal), measure_(measure), outcome_(outcome) {}

    int InRange(long value) const {
        return static_cast<int>(std::clamp<long>(value, goal_.lowest, goal_.highest));
    }

    double Read(int value) {
        value = InRange(value);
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
    int LowestSeen() const { return seen_.begin()->first; }
    int HighestSeen() const { return seen_.rbegin()->first; }

    // The value read with the most SINAD (the first of equals).
    int Best() const {
        auto best = seen_.begin();
        for (auto at = seen_.begin(); at != seen_.end(); ++at)
            if (at->second > best->second) best = at;
        return best->first;
    }
    // The values read next below and next above `value`.
    std::optional<int> Below(int value) const {
        const auto at = seen_.find(value);
        if (at == seen_.begin()) return std::nullopt;
        return std::prev(at)->first;
    }
    std::optional<int> Above(int value) const {
        const auto at = std::next(seen_.find(value));
        if (at == seen_.end()) return std::nullopt;
        return at->first;
    }

    // Nothing but hiss so far: no reading stands out, none reaches the goal's minimum.
    bool OnlyHiss() const {
        double low = seen_.begin()->second;
        double high = low;
        for (const auto& [value, sinad] : seen_) {
            low = std::min(low, sinad);
            high = std::max(high, sinad);
        }
        return high < goal_.minSinadDb && high - low < kHissSpreadDb;
    }

    // Whether a reading lies on the peak's top, where a parabola describes the peak.
    bool OnTop(double sinad) const { return sinad >= seen_.at(Best()) - kFitDepthDb; }

    // The parabola through the peak's top: the readings within kFitDepthDb of the best (at
    // least the three nearest to it). A parabola describes a resonance's top, not its
    // tails, and over a broad peak this takes every reading, which averages the noise best.
    std::optional<Fit> FitTop() const {
        const int best = Best();
        const double top = seen_.at(best);
        std::vector<std::pair<int, double>> points;
        std::vector<std::pair<int, int>> byDistance;  // (distance, value) of the others
        for (auto at = seen_.begin(); at != seen_.end(); ++at) {
            if (at->second >= top - kFitDepthDb)
                points.emplace_back(at->first, at->second);
            else
                byDistance.emplace_back(std::abs(at->first - best), at->first);
        }
        std::sort(byDistance.begin(), byDistance.end());
        for (std::size_t i = 0; points.size() < 3 && i < byDistance.size(); ++i)
            points.emplace_back(byDistance[i].second, seen_.at(byDistance[i].second));
        std::optional<Fit> fit = FitParabola(points, best);
        if (!fit) return std::nullopt;
        // Kept inside the readings it was fitted to: a parabola says nothing beyond them.
        const auto [low, high] = std::minmax_element(points.begin(), points.end());
        fit->vertex = std::clamp(fit->vertex, double(low->first), double(high->first));
        return fit;
    }

private:
    const TuningGoal& goal_;
    const MeasureSinad& measure_;
    TuningOutcome& outcome_;
    std::map<int, double> seen_;
};

// Reads outward from the values seen, on the side with more room first and then in turn, each
// step twice the span read so far, until a reading rises out of the hiss or the range is read
// end to end.
void LookBeyondHiss(Search& search, const TuningGoal& goal, int half) {
    bool downwards = search.LowestSeen() - goal.lowest > goal.highest - search.HighestSeen();
    while (search.OnlyHiss()) {
        const int span = std::max(search.HighestSeen() - search.LowestSeen(), half);
        const bool roomBelow = search.LowestSeen() > goal.lowest;
        const bool roomAbove = search.HighestSeen() < goal.highest;
        if (!roomBelow && !roomAbove) return;
        if (downwards ? !roomBelow : !roomAbove) downwards = !downwards;
        search.Read(downwards ? search.LowestSeen() - span : search.HighestSeen() + span);
        downwards = !downwards;
    }
}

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
    const int half = std::max(goal.window / 2, 1);
    const int centre = search.InRange(start);
    std::optional<Fit> fit;
    int result = centre;
    try {
        search.Read(centre);
        search.Read(centre - half);
        search.Read(centre + half);
        for (;;) {
            if (search.OnlyHiss()) {
                outcome.widened = true;
                LookBeyondHiss(search, goal, half);
                if (search.OnlyHiss()) break;  // no rise anywhere in the range
            }
            const int best = search.Best();
            const std::optional<int> below = search.Below(best);
            const std::optional<int> above = search.Above(best);
            // The best is the outermost on a side: the edge rises further that way.
            if (!below || !above) {
                const bool atEnd = !below ? best == goal.lowest : best == goal.highest;
                const int inner = below ? *below : above.value_or(best);
                const int gap = std::abs(best - inner);
                if (atEnd && gap <= half) {
                    outcome.edge = true;
                    break;
                }
                outcome.widened = true;
                // At the range's end the gap to the end is halved; elsewhere the step doubles.
                search.Read(atEnd ? (best + inner) / 2 : !below ? best - 2 * gap : best + 2 * gap);
                continue;
            }
            // Bracketed: the larger gap is halved until the fit sees only the peak's top.
            const int gapBelow = best - *below;
            const int gapAbove = *above - best;
            if (std::max(gapBelow, gapAbove) <= half) break;
            search.Read(gapBelow >= gapAbove ? best - gapBelow / 2 : best + gapAbove / 2);
        }
        result = search.Best();
        if (!outcome.edge && !search.OnlyHiss()) fit = search.FitTop();
        // A peak narrower than the window puts the two readings into its tails: the spacing
        // halves until they lie on its top.
        for (int around = std::max(goal.window, 1); fit; around = std::max(around / 2, 1)) {
            const int vertex = static_cast<int>(std::lround(fit->vertex));
            const int lower = search.InRange(vertex - around);
            const int upper = search.InRange(vertex + around);
            const bool onTop = search.OnTop(search.Read(lower)) && search.OnTop(search.Read(upper));
            fit = search.FitTop();
            if (onTop || around == 1) {
                if (fit && (fit->vertex < lower || fit->vertex > upper)) {
                    search.Read(static_cast<int>(std::lround(fit->vertex)));
                    fit = search.FitTop();
                }
                break;
            }
        }
        if (fit) result = static_cast<int>(std::lround(fit->vertex));
    } catch (const Exhausted&) {
        outcome.exhausted = true;
        // The readings ran out before the vertex was fitted: the best reading stands.
        fit.reset();
        result = search.Best();
    }
    outcome.value = search.InRange(result);
    // A least-squares fit may pass below the best reading (a peak sharper than a parabola):
    // what was read is never reported as less.
    const double bestRead = search.SinadOf(search.Best());
    outcome.sinadDb = fit                          ? std::max(fit->At(outcome.value), bestRead)
                      : search.Seen(outcome.value) ? search.SinadOf(outcome.value)
                                                   : bestRead;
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
