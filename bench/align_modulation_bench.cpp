// SPDX-License-Identifier: GPL-3.0-or-later
// Modulation and receiver audio alignment figures against radiosim's simulated test set at the
// radio's 9600 baud, with the plan's own settling times: per table (Tx Mod, Tone Mod, Signal
// Mod, Rx Test), the readings per value (mean and most) and the run's time against the sum of
// its settling, its readings, its instrument settings and the wire time of its records (goal: at
// most 1.05); then the four tables' whole time for one radio. Each seed is a radio unit of its
// own; every band of every table.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/ModulationAlignment.h"
#include "align/Plan.h"
#include "bench/AlignBenchRig.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBaud = 9600;
constexpr double kGoalRatio = 1.05;

std::string PlanFor(const std::string& url) {
    return R"({ "instruments": { "generator": { "url": ")" + url + R"(" },
                                 "audio": { "url": ")" +
           url + R"(" } },
  "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0, "MIC": 3.0, "Limit": 4.6 } },
              "mod_input": { "hz": 1000, "mv": 100 }, "mic_input": { "hz": 1000, "mv": 10 },
              "limit_input": { "hz": 1000, "mv": 100 },
              "tolerance_pct": 2.0, "max_readings": 10, "settle_ms": 150 },
  "tone_mod": { "deviation_khz": { "default": { "67.0": 0.75, "91.5": 0.75, "154.1": 0.75,
                                                "192.8": 0.75, "254.1": 0.75, "DCS": 0.75 } },
                "tolerance_pct": 3.0, "max_readings": 10, "settle_ms": 300 },
  "signal_mod": { "deviation_khz": { "default": { "DTMF": 3.0, "1750": 3.0 } },
                  "tolerance_pct": 3.0, "max_readings": 10, "settle_ms": 150 },
  "rx_test": { "level_dbm": -47, "deviation_khz": 3.0, "tone_hz": 1000,
               "af_mv": { "default": { "DISC": 300, "AUDIO": 1000 } },
               "tolerance_pct": 3.0, "max_readings": 10, "settle_ms": 200 } })";
}

// The run's figures; prints them and returns the ratio of its time to its parts.
double Report(const char* table, const dp::AlignRun& run) {
    const dp::AlignTimes& times = run.times;
    const double wireMs = dpbench::WireMs(times, kBaud);
    const double partsMs = static_cast<double>(times.settle.count() + times.reading.count() +
                                               times.meterSetup.count() + times.rest.count()) +
                           wireMs;
    const double durationMs = static_cast<double>(run.summary.duration.count());
    const double ratio = durationMs / partsMs;
    std::printf("  %-10s %3d values, %2d flagged, readings per value: mean %.2f, most %d\n", table,
                run.summary.values, run.summary.flagged, run.summary.ReadingsPerValue(),
                run.summary.mostReadings);
    std::printf(
        "             run %.1f s against %.1f s of its parts: ratio %.3f (goal <= %.2f)\n"
        "             settling %.1f s, readings %.1f s, instruments %.1f s, wire %.1f s (%d "
        "records, %d bytes)\n",
        durationMs / 1000.0, partsMs / 1000.0, ratio, kGoalRatio, times.settle.count() / 1000.0,
        times.reading.count() / 1000.0, times.meterSetup.count() / 1000.0, wireMs / 1000.0,
        times.records, times.recordBytes);
    return ratio;
}

bool BenchSeed(const fs::path& bin, int seed, bool& goalsMet) {
    dpbench::AlignBenchRig rig("bench_align_modulation", bin, seed, kBaud, PlanFor);
    if (!rig.Ready()) return false;
    const dp::Plan& plan = rig.plan;
    dp::Radio& radio = rig.LinkedRadio();
    dp::BenchInstruments bench =
        dp::ConnectInstruments(plan.instruments, {.generator = true, .modulation = true});
    dp::ModulationRig instruments{*bench.modulation, *bench.audioGenerator, bench.generator.get()};
    dp::AlignProgress progress;
    dp::AlignStop stop;
    const dp::ModulationSelection all;

    std::printf("seed %d:\n", seed);
    double wholeMs = 0;
    for (const dp::TableId table : dp::kModulationTables) {
        const dp::AlignRun run =
            dp::AlignModulation(table, radio, instruments, plan, all, progress, stop);
        if (!run.finished) {
            std::fprintf(stderr, "bench_align_modulation: seed %d: %s\n", seed,
                         run.failure.c_str());
            return false;
        }
        goalsMet &= Report(dp::TableName(table), run) <= kGoalRatio;
        wholeMs += static_cast<double>(run.summary.duration.count());
    }
    std::printf("  the four tables of one radio: %.1f s (%.1f min)\n", wholeMs / 1000.0,
                wholeMs / 60000.0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> seeds{1};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc) {
            seeds = dpbench::ParseSeeds(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_align_modulation [--seeds N,N,...]\n"
                         "Aligns the Tx Mod, Tone Mod, Signal Mod and Rx Test tables of each "
                         "seed's radio unit\non radiosim's test set at 9600 baud and prints the "
                         "figures.\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    const fs::path bin = dpbench::BinFolder();
    return dpbench::RunSeeds(
        "bench_align_modulation", "modulation alignment", seeds,
        [&](int seed, bool& goalsMet) { return BenchSeed(bin, seed, goalsMet); });
}
