// SPDX-License-Identifier: GPL-3.0-or-later
// Receiver alignment figures against radiosim's simulated test set at the radio's 9600 baud, with
// the plan to start from (Rx Tuning settling shortened): per table, the run's time against the
// sum of its settling and reading intervals, its readings (the measurement queries and SINAD
// readings), generator settings and the wire time of its other frames (goal: at most 1.05),
// SINAD readings per Rx Tuning point (goal: mean at most 10), and the SQL and RSSI tables' time
// (goal: under 60 s). Each seed is a radio unit of its own; the whole SQL, RSSI and Rx Tuning
// tables.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "align/PlanTemplate.h"
#include "align/ReceiverAlignment.h"
#include "bench/AlignBenchRig.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBaud = 9600;
// Shorter than a real receiver needs, so that the bench runs in a minute or two; the ratio is
// what counts there: what the run adds on top of its waits. SQL and RSSI run with the plan to
// start from as it is.
constexpr int kTuningSettleMs = 30;
constexpr double kThresholdGoalS = 60.0;  // SQL and RSSI of one radio

std::string PlanFor(const std::string& url) {
    std::string text(dp::PlanTemplateText());
    const std::string from = "\"settle_ms\": 300";
    if (const std::size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), "\"settle_ms\": " + std::to_string(kTuningSettleMs));
    setenv(dp::kTestSetVariable, url.c_str(), 1);
    return text;
}

// The run's time against its parts; prints the line and returns the ratio.
double Report(const char* table, const dp::AlignRun& run) {
    const dp::AlignTimes& times = run.times;
    const double wireMs = dpbench::WireMs(times, kBaud);
    const double partsMs = static_cast<double>(times.settle.count() + times.reading.count() +
                                               times.meterSetup.count()) +
                           wireMs;
    const double durationMs = static_cast<double>(run.summary.duration.count());
    const double ratio = durationMs / partsMs;
    std::printf("  %-9s %3d values, %2d flagged, %.2f readings each (most %d)\n", table,
                run.summary.values, run.summary.flagged, run.summary.ReadingsPerValue(),
                run.summary.mostReadings);
    std::printf(
        "            run %.1f s against %.1f s of its parts: ratio %.3f (goal <= 1.05)\n"
        "            settling and intervals %.1f s, readings %.1f s, generator %.1f s, wire "
        "%.1f s (%d records, %d bytes)\n",
        durationMs / 1000.0, partsMs / 1000.0, ratio, times.settle.count() / 1000.0,
        times.reading.count() / 1000.0, times.meterSetup.count() / 1000.0, wireMs / 1000.0,
        times.records, times.recordBytes);
    return ratio;
}

bool BenchSeed(const fs::path& bin, int seed, bool& goalsMet) {
    dpbench::AlignBenchRig rig("bench_align_receiver", bin, seed, kBaud, PlanFor);
    if (!rig.Ready()) return false;
    const dp::Plan& plan = rig.plan;
    dp::Radio& radio = rig.LinkedRadio();
    dp::BenchInstruments bench =
        dp::ConnectInstruments(plan.instruments, {.generator = true, .audio = true});
    dp::AlignProgress progress;
    dp::AlignStop stop;
    const dp::ReceiverSelection all;

    std::printf("seed %d:\n", seed);
    const dp::AlignRun tuning =
        dp::AlignRxTuning(radio, *bench.generator, *bench.audio, *plan.rxTuning,
                          *plan.instruments.generator, all, progress, stop);
    const dp::AlignRun sql = dp::AlignThresholds(radio, *bench.generator, *plan.sql,
                                                 *plan.instruments.generator, all, progress, stop);
    const dp::AlignRun rssi = dp::AlignThresholds(radio, *bench.generator, *plan.rssi,
                                                  *plan.instruments.generator, all, progress, stop);
    for (const dp::AlignRun* run : {&tuning, &sql, &rssi})
        if (!run->finished) {
            std::fprintf(stderr, "bench_align_receiver: seed %d: %s\n", seed, run->failure.c_str());
            return false;
        }
    const double tuningRatio = Report("Rx Tuning", tuning);
    const double sqlRatio = Report("SQL", sql);
    const double rssiRatio = Report("RSSI", rssi);
    std::printf("  readings per Rx Tuning point: mean %.2f (goal <= 10), most %d\n",
                tuning.summary.ReadingsPerValue(), tuning.summary.mostReadings);
    const double thresholdsS =
        (sql.summary.duration.count() + rssi.summary.duration.count()) / 1000.0;
    std::printf("  SQL and RSSI: %.1f s (goal < %.0f s)\n", thresholdsS, kThresholdGoalS);
    goalsMet &= tuningRatio <= 1.05 && sqlRatio <= 1.05 && rssiRatio <= 1.05 &&
                tuning.summary.ReadingsPerValue() <= 10.0 && thresholdsS < kThresholdGoalS;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> seeds{1, 2};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc) {
            seeds = dpbench::ParseSeeds(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_align_receiver [--seeds N,N,...]\n"
                         "Aligns the Rx Tuning, SQL and RSSI tables of each seed's radio unit on\n"
                         "radiosim's test set at 9600 baud and prints the figures.\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    const fs::path bin = dpbench::BinFolder();
    return dpbench::RunSeeds(
        "bench_align_receiver", "receiver alignment", seeds,
        [&](int seed, bool& goalsMet) { return BenchSeed(bin, seed, goalsMet); });
}
