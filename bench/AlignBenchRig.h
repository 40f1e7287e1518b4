// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the alignment benches run on: radiosim with one seed's radio unit and its simulated test
// set, the radio found on its port with Default.dat's tables in the buffers, and the bench's
// plan loaded; and the loop over the seeds that gives the bench's exit status.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "align/Plan.h"
#include "align/PowerAlignment.h"
#include "bench/SilentUi.h"
#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace dpbench {

constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit

// "1,2,5": the seeds, each a radio unit of its own.
inline std::vector<int> ParseSeeds(const std::string& text) {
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

// The wire time of the run's records at `baud`.
inline double WireMs(const dp::AlignTimes& times, double baud) {
    return times.recordBytes * kBitsPerByte / baud * 1000.0;
}

// The folder of the running bench, where radiosim and Default.dat lie beside it.
inline std::filesystem::path BinFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

class AlignBenchRig {
public:
    // `planFor` gives the plan's text for the test set's URL. Ready() is false, after a line on
    // standard error, when radiosim, the plan or the radio failed.
    // `radiosimOptions` are added to radiosim's (e.g. --lot N).
    AlignBenchRig(const std::string& name, const std::filesystem::path& bin, int seed, int baud,
                  const std::function<std::string(const std::string& url)>& planFor,
                  const std::vector<std::string>& radiosimOptions = {})
        : temp_("dp-" + name),
          radiosim_((bin / "radiosim").string(), Options(bin, seed, baud, radiosimOptions)) {
        const std::string url = radiosim_.OutputLine(1);
        if (!radiosim_.Started() || url.empty()) {
            std::fprintf(stderr, "%s: radiosim did not start\n", name.c_str());
            return;
        }
        const std::filesystem::path planFile = temp_ / "plan.json";
        std::ofstream(planFile) << planFor(url);
        std::string error;
        if (!dp::LoadPlan(planFile, plan, error)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return;
        }
        dp::ParamFileContents contents;
        if (!dp::ReadParamFile(bin / "Default.dat", contents).ok) return;
        data_.FreqBlock = contents.freqBlock;
        data_.ParamImage = contents.image;
        link_.ModeNames.FillDefaults();
        if (!dp::ProbePortsOnce(link_, {radiosim_.DevicePath()})) {
            std::fprintf(stderr, "%s: the radio did not answer\n", name.c_str());
            return;
        }
        ready_ = true;
    }

    bool Ready() const { return ready_; }
    dp::Radio& LinkedRadio() { return radio_; }

    dp::Plan plan;

private:
    static std::vector<std::string> Options(const std::filesystem::path& bin, int seed, int baud,
                                            const std::vector<std::string>& more) {
        std::vector<std::string> options{
            "--image", (bin / "Default.dat").string(), "--baud",     std::to_string(baud),
            "--seed",  std::to_string(seed),           "--test-set", "0"};
        options.insert(options.end(), more.begin(), more.end());
        return options;
    }

    dptest::TempDir temp_;
    dptest::RadiosimProcess radiosim_;
    dp::CalibData data_;
    dp::LinkState link_;
    SilentUi ui_;
    dp::Radio radio_{data_, link_, ui_};
    bool ready_ = false;
};

// Runs `benchSeed` for each seed in turn and prints whether the goals of `what` were met.
// Returns 0 when they were, 1 when not, 2 when a seed could not be measured.
inline int RunSeeds(const char* name, const char* what, const std::vector<int>& seeds,
                    const std::function<bool(int seed, bool& goalsMet)>& benchSeed) {
    bool goalsMet = true;
    for (int seed : seeds) {
        try {
            if (!benchSeed(seed, goalsMet)) return 2;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s: seed %d: %s\n", name, seed, failure.what());
            return 2;
        }
    }
    std::printf("%s goals %s\n", what, goalsMet ? "met" : "NOT met");
    return goalsMet ? 0 : 1;
}

}  // namespace dpbench
