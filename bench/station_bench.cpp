// SPDX-License-Identifier: GPL-3.0-or-later
// The station run's figures against radiosim's simulated test set at the radio's 9600 baud: a
// whole radio (every step the plan aligns, every band), the run's total time, each part's share
// (read, each alignment, the write, each verification), and the verification's time against
// the alignment's. Each seed is a radio unit of its own.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Limits.h"
#include "bench/AlignBenchRig.h"
#include "ops/StationRun.h"
#include "ops/StationSteps.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBaud = 9600;
// As the alignment benches wait: past the test set's settling, shorter than a real receiver.
// The power tolerance is the limits' own (Low's [0.93, 1.07] W is about 0.3 dB either side), so
// that a good unit is not flagged for a byte step the limits allow.
constexpr int kMeterSettleMs = 170;
// Goes into the wait settings that PlanFor gives both the squelch and the RSSI sections; receiver
// tuning has its own, shorter wait below.
constexpr int kReceiverSettleMs = 100;
constexpr int kIntervalMs = 100;
constexpr int kTuningSettleMs = 30;

// Builds the alignment plan as JSON text. The meter, generator and audio entries all get the same
// URL, so one simulated test set plays all three. The URL is pasted between quotes unescaped, so
// it must hold no quote or backslash.
std::string PlanFor(const std::string& url) {
    // Shared by "sql" and "rssi". The fragment has no comma at either end, so each place that
    // inserts it writes the comma before it.
    const std::string waits = "\"settle_ms\": " + std::to_string(kReceiverSettleMs) +
                              ", \"readings\": 3, \"interval_ms\": " + std::to_string(kIntervalMs);
    std::ostringstream plan;
    plan << "{\"instruments\": {\"meter\": {\"url\": \"" << url
         << "\", \"settle_ms\": " << kMeterSettleMs << "}, \"generator\": {\"url\": \"" << url
         << "\", \"setup\": [\"FM:DEV 3KHZ\", \"FM:INT:FREQ 1KHZ\", \"FM:STAT ON\"]}, "
            "\"audio\": {\"url\": \""
         << url
         << "\"}},\n \"power\": {\"targets_w\": {\"default\": {\"Low\": 1, \"Mid 2\": 5, "
            "\"Mid 1\": 10, \"High\": 25}, \"450M\": {\"Low\": 1, \"Mid 2\": 4, \"Mid 1\": 8, "
            "\"High\": 20}}, \"tolerance_db\": 0.3},\n"
            " \"sql\": {\"levels_dbm\": {\"default\": {\"W SQL1\": -122, \"W SQL9\": -110, "
            "\"N SQL1\": -121, \"N SQL9\": -109}}, "
         << waits << "},\n \"rssi\": {\"levels_dbm\": {\"default\": {\"RSSI1\": -120, "
         << "\"RSSI9\": -80}}, " << waits
         << "},\n \"rx_tuning\": {\"level_dbm\": -110, \"window\": 200, \"max_readings\": 16, "
            "\"settle_ms\": "
         << kTuningSettleMs << "}}\n";
    return plan.str();
}

// The power ranges bracket PlanFor's targets, so the two must change together: High aims at 25 W
// within 23.3 to 26.8 W, and on 450M at 20 W within 18.6 to 21.4 W.
constexpr const char* kLimits = R"({ "version": "bench",
  "power":     { "default": { "Low": [0.93, 1.07], "Mid 2": [4.6, 5.4], "Mid 1": [9.3, 10.7],
                              "High": [23.3, 26.8] },
                 "450M":    { "Mid 2": [3.7, 4.3], "Mid 1": [7.4, 8.6], "High": [18.6, 21.4] } },
  "rx_tuning": { "default": { "SINAD": [12, 99] } },
  "sql":       { "default": { "W SQL1": [-48, 48], "W SQL9": [-48, 48],
                              "N SQL1": [-48, 48], "N SQL9": [-48, 48] } },
  "rssi":      { "default": { "RSSI1": [-48, 48], "RSSI9": [-48, 48] } } })";

// Dividing by a double keeps the fraction: 1500 ms gives 1.5 s, not 1.
double Seconds(std::chrono::milliseconds duration) { return duration.count() / 1000.0; }

// False means that the set-up failed or the run did not finish. A finished run with flagged or
// failed values still returns true, since its times are valid figures.
bool BenchSeed(const fs::path& bin, int seed) {
    dpbench::AlignBenchRig rig("bench_station", bin, seed, kBaud, PlanFor);
    if (!rig.Ready()) return false;
    dptest::TempDir folder("dp-bench-station");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadLimitsFile opens it.
    std::ofstream(folder / "limits.json") << kLimits;
    auto read = dp::ReadLimitsFile(folder / "limits.json");
    if (auto* wrong = std::get_if<std::string>(&read)) {
        std::fprintf(stderr, "bench_station: %s\n", wrong->c_str());
        return false;
    }
    // Refers into `read`, and the request keeps a pointer to it, so `read` must live until
    // RunStation returns.
    const dp::Limits& limits = std::get<dp::Limits>(read);
    dp::StationRequest request;
    if (auto wrong = dp::ChooseStationSteps(rig.plan, {}, {}, request.steps)) {
        std::fprintf(stderr, "bench_station: %s\n", wrong->c_str());
        return false;
    }
    request.plan = &rig.plan;
    request.limits = &limits;
    request.safeguards.backupFolder = folder.path();
    // Needs the steps chosen above, because the instrument roles to connect are worked out from
    // them.
    dp::BenchInstruments bench =
        dp::ConnectInstruments(rig.plan.instruments, dp::StationRoles(request.steps));
    dp::StationProgress progress;
    dp::AlignStop stop;
    const dp::StationResult result =
        dp::RunStation(rig.LinkedRadio(), bench, request, progress, stop);
    if (!result.Finished()) {
        std::fprintf(stderr, "bench_station: seed %d: %s\n", seed, result.failure.c_str());
        return false;
    }
    // The run's own duration, not the sum of its parts, so the percentages below need not add up
    // to 100.
    const double total = Seconds(result.duration);
    std::printf(
        "seed %d: %s, %zu values aligned (%zu flagged), %zu verified (%zu outside their "
        "limits)\n",
        seed, result.verdict.c_str(), result.alignRows.size(), result.FlaggedRows().size(),
        result.verifyRows.size(), result.FailedRows().size());
    // What decides the verdict, by table: flags by name, values outside their limits.
    std::map<std::string, int> why;
    // Counts rows under a text key, so equal causes share one line and the map prints them in
    // alphabetical order.
    for (const dp::AlignRow* row : result.FlaggedRows())
        ++why[row->table + " flagged " + row->flag];
    for (const dp::VerifyRow* row : result.FailedRows())
        ++why[row->table + " outside " + row->field];
    for (const auto& [what, count] : why) std::printf("  %4d %s\n", count, what.c_str());
    // Whole seconds are split after truncation: 754.6 s prints as 12 min 34 s.
    std::printf("  whole radio %.1f s (%d min %d s)\n", total, static_cast<int>(total) / 60,
                static_cast<int>(total) % 60);
    std::map<std::string, double> byPhase;
    for (const dp::StationPartTime& part : result.times) {
        const double seconds = Seconds(part.duration);
        // A phase seen for the first time starts at 0.0, so parts with the same phase simply add
        // up.
        byPhase[part.phase] += seconds;
        std::printf("  %-6s %-9s %7.1f s  %5.1f %%\n", part.phase.c_str(), part.step.c_str(),
                    seconds, 100.0 * seconds / total);
    }
    // The keys must match the run's phase names exactly. With 90 s of verification and 360 s of
    // alignment the ratio printed is 0.25.
    std::printf("  verification %.1f s against alignment %.1f s: %.2f of it\n", byPhase["verify"],
                byPhase["align"], byPhase["verify"] / byPhase["align"]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> seeds{1};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing --seeds without a value fails this test and ends in the usage text with exit
        // code 2.
        if (arg == "--seeds" && i + 1 < argc) {
            seeds = dpbench::ParseSeeds(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_station [--seeds N,N,...]\n"
                         "Runs the station on each seed's radio unit (every step, every band) on\n"
                         "radiosim's test set at 9600 baud and prints the time of each part.\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    const fs::path bin = dpbench::BinFolder();
    // The first seed that fails ends the program, leaving later seeds unrun.
    for (const int seed : seeds)
        if (!BenchSeed(bin, seed)) return 2;
    return 0;
}
