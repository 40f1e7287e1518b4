// SPDX-License-Identifier: GPL-3.0-or-later
// Power alignment figures against radiosim's simulated test set, with its settling time and at
// the radio's 9600 baud: readings per level (goal: mean at most 2.5, worst at most the plan's
// max_readings), the run's time against the sum of its settling waits, meter readings and
// settings, the wire time of its frames and its rests (goal: at most 1.05), and the key-up time
// per point. Each seed is a radio unit of its own; the whole Power table by default.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "align/PowerAlignment.h"
#include "bench/AlignBenchRig.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBaud = 9600;
constexpr int kSettleMs = 170;  // past the test set's settling time
constexpr int kMaxReadings = 8;

struct Options {
    std::vector<int> seeds{1, 2};
    std::vector<std::string> bands;  // empty: every band
};

void Usage() {
    std::fprintf(stderr,
                 "usage: bench_align [--seeds N,N,...] [--band NAME]...\n"
                 "Aligns the Power table (or the bands given) of each seed's radio unit on\n"
                 "radiosim's test set at 9600 baud and prints the figures.\n");
}

std::string PlanFor(const std::string& url) {
    std::ostringstream plan;
    plan << "{\"instruments\": {\"meter\": {\"url\": \"" << url
         << "\", \"settle_ms\": " << kSettleMs
         << "}},\n \"power\": {\"targets_w\": {\"default\": {\"Low\": 1, "
            "\"Mid 2\": 5, \"Mid 1\": 10, \"High\": 25}, \"450M\": {\"Low\": "
            "1, \"Mid 2\": 4, \"Mid 1\": 8, \"High\": 20}}, \"max_readings\": "
         << kMaxReadings << "}}\n";
    return plan.str();
}

// One seed's run; false when it could not be measured.
bool BenchSeed(const fs::path& bin, int seed, const Options& options, bool& goalsMet) {
    dpbench::AlignBenchRig rig("bench_align", bin, seed, kBaud, PlanFor);
    if (!rig.Ready()) return false;
    const dp::Plan& plan = rig.plan;
    dp::BenchInstruments bench = dp::ConnectInstruments(plan.instruments, {.meter = true});
    dp::AlignProgress progress;
    dp::AlignStop stop;
    dp::PowerSelection selection;
    selection.bands = options.bands;
    const dp::AlignRun run = dp::AlignPower(rig.LinkedRadio(), *bench.meter, nullptr, *plan.power,
                                            *plan.instruments.meter, selection, progress, stop);
    if (!run.finished) {
        std::fprintf(stderr, "bench_align: seed %d: %s\n", seed, run.failure.c_str());
        return false;
    }

    const dp::AlignTimes& times = run.times;
    const double wireMs = dpbench::WireMs(times, kBaud);
    const double partsMs = static_cast<double>(times.settle.count() + times.reading.count() +
                                               times.meterSetup.count() + times.rest.count()) +
                           wireMs;
    const double durationMs = static_cast<double>(run.summary.duration.count());
    const double ratio = durationMs / partsMs;
    double keyUpMean = 0;
    double keyUpMax = 0;
    for (const auto keyUp : times.keyUpPerPoint) {
        keyUpMean += static_cast<double>(keyUp.count());
        keyUpMax = std::max(keyUpMax, static_cast<double>(keyUp.count()));
    }
    if (!times.keyUpPerPoint.empty()) keyUpMean /= static_cast<double>(times.keyUpPerPoint.size());
    const double perLevel = run.summary.ReadingsPerValue();

    std::printf("seed %d: %zu points; %s\n", seed, times.keyUpPerPoint.size(),
                dp::SummaryLine(run.summary).c_str());
    std::printf("  readings per level  mean %.2f (goal <= 2.5), worst %d (goal <= %d)\n", perLevel,
                run.summary.mostReadings, kMaxReadings);
    std::printf(
        "  run time            %.1f s against %.1f s of its parts: ratio %.3f (goal <= 1.05)\n"
        "                      settling %.1f s, readings %.1f s, meter settings %.1f s, wire "
        "%.1f s (%d records, %d bytes), rests %.1f s (%d)\n",
        durationMs / 1000.0, partsMs / 1000.0, ratio, times.settle.count() / 1000.0,
        times.reading.count() / 1000.0, times.meterSetup.count() / 1000.0, wireMs / 1000.0,
        times.records, times.recordBytes, times.rest.count() / 1000.0, times.rests);
    std::printf("  key-up per point    mean %.0f ms, longest %.0f ms\n", keyUpMean, keyUpMax);
    goalsMet &= perLevel <= 2.5 && run.summary.mostReadings <= kMaxReadings && ratio <= 1.05;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc) {
            options.seeds = dpbench::ParseSeeds(argv[++i]);
        } else if (arg == "--band" && i + 1 < argc) {
            options.bands.push_back(argv[++i]);
        } else {
            Usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    if (auto wrong = dp::CheckPowerSelection({options.bands, {}})) {
        std::fprintf(stderr, "bench_align: %s\n", wrong->c_str());
        return 2;
    }
    const fs::path bin = dpbench::BinFolder();
    return dpbench::RunSeeds(
        "bench_align", "power alignment", options.seeds,
        [&](int seed, bool& goalsMet) { return BenchSeed(bin, seed, options, goalsMet); });
}
