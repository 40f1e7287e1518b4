// SPDX-License-Identifier: GPL-3.0-or-later
// Instrument figures: one power meter reading through the instrument layer (transport, trace
// hook, number check, range check, unit) against the same READ? over a bare socket, both to the
// simulated test set on loopback (goal: at most 1.05 times the bare query); and the test set's
// own reply time, in-process and over its socket.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "instr/Instrument.h"
#include "instr/PowerMeter.h"
#include "sim/ScpiTestSet.h"
#include "sim/TestSetModel.h"
#include "sim/TestSetServer.h"

namespace {

constexpr double kGoalRatio = 1.05;

// The test set served on a thread of its own, as radiosim serves it.
class ServedTestSet {
public:
    ServedTestSet() : model_(1), scpi_(model_, 1), server_(scpi_) {
        std::string error;
        if (!server_.Listen(0, error)) {
            std::fprintf(stderr, "bench_instr: %s\n", error.c_str());
            std::exit(1);
        }
        thread_ = std::thread([this] {
            while (!stop_) server_.PollOnce(std::chrono::milliseconds(50));
        });
    }
    ~ServedTestSet() {
        stop_ = true;
        thread_.join();
    }
    std::string Url() const { return server_.Url(); }
    int Port() const { return server_.Port(); }

private:
    sim::TestSetModel model_;
    sim::ScpiTestSet scpi_;
    sim::TestSetServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

ServedTestSet& TestSet() {
    static ServedTestSet testSet;
    return testSet;
}

void MeterThroughLayer(benchmark::State& state) {
    dp::PowerMeter meter(dp::Instrument::Connect(TestSet().Url(), {}));
    for (auto _ : state) benchmark::DoNotOptimize(meter.ReadWatts());
}

void MeterOverBareSocket(benchmark::State& state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(TestSet().Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string line;
    char buffer[256];
    for (auto _ : state) {
        if (::write(fd, "READ?\n", 6) != 6) state.SkipWithError("write");
        line.clear();
        while (line.empty() || line.back() != '\n') {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                state.SkipWithError("read");
                break;
            }
            line.append(buffer, static_cast<std::size_t>(n));
        }
        benchmark::DoNotOptimize(std::strtod(line.c_str(), nullptr));
    }
    ::close(fd);
}

void TestSetInterpretsRead(benchmark::State& state) {
    sim::TestSetModel model(1);
    sim::ScpiTestSet scpi(model, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(scpi.Execute("READ?", sim::TestSetModel::Clock::now()));
}

void TestSetInterpretsGeneratorLine(benchmark::State& state) {
    sim::TestSetModel model(1);
    sim::ScpiTestSet scpi(model, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(scpi.Execute(":SOUR:FREQ:CW 146.25 MHz;POW -60;OUTP ON",
                                              sim::TestSetModel::Clock::now()));
}

// Keeps the real time of each run for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;  // every run's time, per function
    double Median(const std::string& name) const {
        const auto it = times.find(name);
        if (it == times.end() || it->second.empty()) return 0.0;
        std::vector<double> sorted = it->second;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

}  // namespace

// Taken in turns, so that a change of the machine's load falls on both alike.
// Taken in turns and compared by their medians, so that a change of the machine's load falls
// on both alike and one disturbed run does not decide.
BENCHMARK(MeterOverBareSocket)->UseRealTime()->MinTime(0.3)->Repetitions(3);
BENCHMARK(MeterThroughLayer)->UseRealTime()->MinTime(0.3)->Repetitions(3);
BENCHMARK(MeterOverBareSocket)->UseRealTime()->MinTime(0.3)->Repetitions(3);
BENCHMARK(MeterThroughLayer)->UseRealTime()->MinTime(0.3)->Repetitions(3);
BENCHMARK(TestSetInterpretsRead);
BENCHMARK(TestSetInterpretsGeneratorLine);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.Median("MeterOverBareSocket");
    const double layer = reporter.Median("MeterThroughLayer");
    if (bare <= 0 || layer <= 0) return 0;  // filtered out
    const double ratio = layer / bare;
    std::printf("meter reading through the instrument layer / bare socket: %.3f (goal <= %.2f)\n",
                ratio, kGoalRatio);
    std::printf("test set reply time over loopback (bare READ? round trip, median): %.1f us\n",
                bare / 1000.0);
    benchmark::Shutdown();
    return ratio <= kGoalRatio ? 0 : 1;
}
