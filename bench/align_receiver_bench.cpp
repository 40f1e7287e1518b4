// SPDX-License-Identifier: GPL-3.0-or-later
// Receiver alignment figures against radiosim's simulated test set at the radio's 9600 baud:
// per table, the run's time against the sum of its settling and reading intervals, its
// readings (the measurement queries and SINAD readings), generator settings and the wire time
// of its other frames (goal: at most 1.05), and SINAD readings per Rx Tuning point (goal: mean
// at most 10). Each seed is a radio unit of its own; the whole SQL, RSSI and Rx Tuning tables.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "align/ReceiverAlignment.h"
#include "data/ParamFile.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBaud = 9600.0;
constexpr double kBitsPerByte = 10.0;
// Shorter than a real receiver needs, so that the bench runs in a minute; the ratio is what
// counts: what the run adds on top of its waits.
constexpr int kSettleMs = 100;
constexpr int kIntervalMs = 100;
constexpr int kTuningSettleMs = 30;
constexpr int kTuningWindow = 200;

class SilentUi : public dp::LinkUi {
public:
    void SetPrompt(const std::string&) override {}
    void SetPtt(const std::string&) override {}
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
};

std::vector<int> ParseSeeds(const std::string& text) {
    std::vector<int> seeds;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        seeds.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return seeds;
}

// The run's time against its parts; prints the line and returns the ratio.
double Report(const char* table, const dp::AlignRun& run) {
    const dp::AlignTimes& times = run.times;
    const double wireMs = times.recordBytes * kBitsPerByte / kBaud * 1000.0;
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
    dptest::TempDir temp("dp-bench-align-receiver");
    dptest::RadiosimProcess radiosim((bin / "radiosim").string(),
                                     {"--image", (bin / "Default.dat").string(), "--baud",
                                      std::to_string(static_cast<int>(kBaud)), "--seed",
                                      std::to_string(seed), "--test-set", "0"});
    const std::string url = radiosim.OutputLine(1);
    if (!radiosim.Started() || url.empty()) {
        std::fprintf(stderr, "bench_align_receiver: radiosim did not start\n");
        return false;
    }
    const fs::path planFile = temp / "plan.json";
    const std::string waits = "\"settle_ms\": " + std::to_string(kSettleMs) +
                              ", \"readings\": 3, \"interval_ms\": " + std::to_string(kIntervalMs);
    std::ofstream(planFile)
        << "{\"instruments\": {\"generator\": {\"url\": \"" << url
        << "\", \"setup\": [\"FM:DEV 3KHZ\", \"FM:INT:FREQ 1KHZ\", \"FM:STAT ON\"]}, "
           "\"audio\": {\"url\": \""
        << url << "\"}},\n \"sql\": {\"levels_dbm\": {\"default\": {\"W SQL1\": -122, "
        << "\"W SQL9\": -110, \"N SQL1\": -121, \"N SQL9\": -109}}, " << waits
        << "},\n \"rssi\": {\"levels_dbm\": {\"default\": {\"RSSI1\": -120, \"RSSI9\": -80}}, "
        << waits << "},\n \"rx_tuning\": {\"level_dbm\": -110, \"window\": " << kTuningWindow
        << ", \"max_readings\": 16, \"settle_ms\": " << kTuningSettleMs << "}}\n";
    dp::Plan plan;
    std::string error;
    if (!dp::LoadPlan(planFile, plan, error)) {
        std::fprintf(stderr, "bench_align_receiver: %s\n", error.c_str());
        return false;
    }
    dp::CalibData data;
    dp::ParamFileContents contents;
    if (!dp::ReadParamFile(bin / "Default.dat", contents).ok) return false;
    data.FreqBlock = contents.freqBlock;
    data.ParamImage = contents.image;
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    if (!dp::ProbePortsOnce(link, {radiosim.DevicePath()})) {
        std::fprintf(stderr, "bench_align_receiver: the radio did not answer\n");
        return false;
    }
    SilentUi ui;
    dp::Radio radio{data, link, ui};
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
    goalsMet &= tuningRatio <= 1.05 && sqlRatio <= 1.05 && rssiRatio <= 1.05 &&
                tuning.summary.ReadingsPerValue() <= 10.0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> seeds{1, 2};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc) {
            seeds = ParseSeeds(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_align_receiver [--seeds N,N,...]\n"
                         "Aligns the Rx Tuning, SQL and RSSI tables of each seed's radio unit on\n"
                         "radiosim's test set at 9600 baud and prints the figures.\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    bool goalsMet = true;
    for (int seed : seeds) {
        try {
            if (!BenchSeed(bin, seed, goalsMet)) return 2;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "bench_align_receiver: seed %d: %s\n", seed, failure.what());
            return 2;
        }
    }
    std::printf("receiver alignment goals %s\n", goalsMet ? "met" : "NOT met");
    return goalsMet ? 0 : 1;
}
