// SPDX-License-Identifier: GPL-3.0-or-later
// Radio link figures: whole-window Read and Write against radiosim at 9600 baud as ratios to
// their wire time, a Read with the serial trace on against one without, debugparam-cli reading
// four radios in one run against it reading one, the per-exchange cost of the command layer
// next to a raw round trip on the same pseudo-terminal, discovery behind silent ports, and the
// CPU use of an idle search.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/SilentUi.h"
#include "data/Buffers.h"
#include "link/Command.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "link/SerialPort.h"
#include "link/SerialTrace.h"
#include "link/TracedSerialPort.h"
#include "ops/RadioCommands.h"
#include "tests/support/TempDir.h"

// Each measurement starts its own radiosim processes in a shared temporary folder, drives them
// through the link layer, a bare file descriptor or debugparam-cli, and prints one or more lines
// of figures. The whole-window and Write Power figures let the port probe find the radio. The
// trace and per-exchange figures open the port themselves, so that opening stays outside the
// timing. main runs the measurements one after another and keeps going when one fails. The exit
// code tells whether the work completed; the printed targets are not enforced.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using Millis = std::chrono::duration<double, std::milli>;

// With ten bits per byte this carries 960 bytes per second. It has to agree with the "--baud 9600"
// given to radiosim, or the printed ratios mean nothing.
constexpr double kWireBaud = 9600.0;
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
// One request and one reply per block: 286 * (7 + 12) = 5434 bytes, or about 5.66 s on the wire.
constexpr int kReadBlocks = 286;
// 290 * (14 + 4) = 5220 bytes, or about 5.44 s on the wire.
constexpr int kWriteBlocks = 290;  // the window and the four zero blocks
constexpr std::size_t kReadRequestBytes = 7;
constexpr std::size_t kReadReplyBytes = 12;
// A record header of 6 bytes and a full block of 8 data bytes.
constexpr std::size_t kWriteFrameBytes = 14;
constexpr std::size_t kAckBytes = 4;
constexpr std::size_t kRecordHeaderBytes = 6;  // 'W', cmd, sub, len, address lo, hi
constexpr std::chrono::seconds kStartLimit{5};
constexpr std::chrono::seconds kStopLimit{3};

struct Options {
    std::string radiosim;
    std::string cli;  // debugparam-cli
    // Samples taken for each per-exchange median; raising it lengthens the raw, the plain and the
    // traced series alike.
    int exchanges = 2000;
    int searchSeconds = 10;
    // Each pair is one Read with the trace and one without, so the default of 2 makes four window
    // reads at 9600 baud.
    int tracePairs = 2;
    int radioPairs = 2;
};

constexpr int kBenchRadios = 4;

using dpbench::SilentUi;

// Starts args[0] with `args`, its standard output (and with quietStderr its standard error) on
// /dev/null; -1 when it could not be started.
pid_t SpawnQuiet(std::vector<std::string> args, bool quietStderr) {
    // The pointers lead into the strings of `args`, which is taken by value and so stays alive and
    // unmoved until the spawn has returned. The closing null pointer is how the new program finds
    // the end of its arguments.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Left off for radiosim, so that its error messages still reach the terminal; used for
    // debugparam-cli, whose output would mix with the figures.
    if (quietStderr)
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number and does not promise what `pid` holds on failure, so it
    // is set back to -1 for the callers that test it. The path is used as given, with no search
    // through PATH.
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// One radiosim process serving a pseudo-terminal behind a symlink in a temporary folder.
class RadiosimProcess {
public:
    // Starts the simulator and waits until its symlink appears, which is the sign that the port
    // can be opened. The constructor reports no failure itself: callers must ask Ready() before
    // using Path().
    RadiosimProcess(const Options& options, const fs::path& link,
                    const std::vector<std::string>& extra)
        : link_(link) {
        std::vector<std::string> args{options.radiosim, "--link", link.string(), "--ignore-stdin"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = SpawnQuiet(args, false);
        const auto deadline = Clock::now() + kStartLimit;
        std::error_code ec;
        // Looks every 5 ms for up to kStartLimit. When the process could not be started the loop
        // is skipped at once, as no link would come.
        while (pid_ > 0 && !fs::exists(link_, ec) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Asks the process to end, then collects its exit status so that no zombie is left behind.
    // waitpid with WNOHANG gives 0 while the process still runs, and the loop ends as soon as it
    // gives anything else. After kStopLimit the process is killed outright, and the wait that
    // follows can block because SIGKILL cannot be ignored.
    ~RadiosimProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + kStopLimit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A copy would hold the same pid, and both destructors would signal and wait for one process.
    RadiosimProcess(const RadiosimProcess&) = delete;
    RadiosimProcess& operator=(const RadiosimProcess&) = delete;

    // Checks the link again, so a start that ran into the time limit shows up here as false.
    bool Ready() const {
        std::error_code ec;
        return pid_ > 0 && fs::exists(link_, ec);
    }
    std::string Path() const { return link_.string(); }

private:
    fs::path link_;
    pid_t pid_ = -1;
};

using dptest::TempDir;

// For example 960 bytes * 10 bits / 9600 baud = 1 s. Idle time between bytes or frames is not part
// of it, so a ratio above 1 shows what the software adds.
double WireSeconds(double bytes) { return bytes * kBitsPerByte / kWireBaud; }

// Takes a copy because it sorts. An even count gives the mean of the two middle values: 4, 1, 3, 2
// sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. An empty list gives 0, which BenchSeveralRadios
// relies on when no run succeeded.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The state one radio conversation needs. `radio` is built from the three members above it, so it
// has to stay declared after them: members are constructed in the order of declaration and
// destroyed in reverse.
struct Session {
    dp::CalibData data;
    dp::LinkState link;
    SilentUi ui;
    dp::Radio radio{data, link, ui};
    Session() { link.ModeNames.FillDefaults(); }
};

// Times a Read and then a Write of the same window over one open port. The probe comes before the
// first clock reading, so finding and opening the port is not counted. The Write is run even if
// the Read failed, and both must succeed for a true result.
bool BenchWindowTransfers(const Options& options, const TempDir& temp) {
    RadiosimProcess radio(options, temp / "radio-9600", {"--baud", "9600"});
    if (!radio.Ready()) return false;
    Session session;
    if (!dp::ProbePortsOnce(session.link, {radio.Path()})) return false;
    session.link.ImageWindowStart = dp::kWindowStart;
    session.link.ImageWindowEnd = dp::kWindowEnd;

    const auto readStart = Clock::now();
    const bool readOk = dp::ReadImageWindow(session.radio) == dp::kLinkOk;
    const double readSeconds = Seconds(Clock::now() - readStart).count();
    const double readWire = WireSeconds(kReadBlocks * double(kReadRequestBytes + kReadReplyBytes));
    std::printf(
        "Read window   (%d blocks, radiosim --baud 9600): %.3f s, wire %.3f s, "
        "ratio %.4f (target <= 1.03)%s\n",
        kReadBlocks, readSeconds, readWire, readSeconds / readWire, readOk ? "" : "  READ FAILED");

    const auto writeStart = Clock::now();
    const bool writeOk = dp::WriteImageWindow(session.radio) == dp::kLinkOk;
    const double writeSeconds = Seconds(Clock::now() - writeStart).count();
    // The 5 ms pause after each frame runs while the frame is still on the wire: the ratio is
    // against the wire time of the bytes alone.
    const double writeWire = WireSeconds(kWriteBlocks * double(kWriteFrameBytes + kAckBytes));
    std::printf(
        "Write window  (%d blocks, radiosim --baud 9600): %.3f s, wire %.3f s, "
        "ratio %.4f (target <= 1.03)%s\n",
        kWriteBlocks, writeSeconds, writeWire, writeSeconds / writeWire,
        writeOk ? "" : "  WRITE FAILED");
    return readOk && writeOk;
}

// Write Power as the window runs it: the radio's Power table read and kept as a backup, the
// records written, the table read back and compared; against the wire time of all of it.
bool BenchSafeguardedWritePower(const Options& options, const TempDir& temp) {
    RadiosimProcess radio(options, temp / "radio-power", {"--baud", "9600"});
    if (!radio.Ready()) return false;
    Session session;
    if (!dp::ProbePortsOnce(session.link, {radio.Path()})) return false;
    dp::CommandSafeguards safeguards;
    safeguards.backupFolder = temp / "backups";
    safeguards.verify = true;

    // Works out from the table's ranges how many bytes the command should put on the wire. A
    // range's end is exclusive, and records and blocks are both cut at multiples of 8.
    std::size_t records = 0;
    std::size_t dataBytes = 0;
    std::vector<std::uint32_t> blocks;
    for (const dp::ImageRange& range : dp::PowerTableRanges()) {
        // Counts the 8-byte blocks a range touches. A range from 5 to 19 gives 18 / 8 - 5 / 8 + 1
        // = 2 - 0 + 1 = 3 records, carrying 19 - 5 = 14 data bytes.
        records += (range.end - 1) / 8 - range.start / 8 + 1;
        dataBytes += range.end - range.start;
        // Collects the blocks to read, beginning at the start rounded down to a multiple of 8: the
        // range from 5 to 19 gives 0, 8 and 16. If the next range began at 20, its first block
        // would again be 16, and comparing with the last entry keeps it from being counted twice.
        // This catches only neighbours, so it depends on the order of the ranges.
        for (std::uint32_t a = range.start - range.start % 8; a < range.end; a += 8)
            if (blocks.empty() || blocks.back() != a) blocks.push_back(a);
    }
    // A record costs its header and its acknowledgement besides its data. Three records with 14
    // data bytes make 3 * (6 + 4) + 14 = 44 bytes.
    const double writeBytes = double(records * (kRecordHeaderBytes + kAckBytes) + dataBytes);
    // Twice the blocks: once for the backup before the write and once for the comparison after it.
    const double readBytes = 2.0 * blocks.size() * double(kReadRequestBytes + kReadReplyBytes);

    const auto start = Clock::now();
    const dp::CommandOutcome outcome = dp::WritePowerCommand(session.radio, safeguards);
    const double seconds = Seconds(Clock::now() - start).count();
    const double wire = WireSeconds(writeBytes + readBytes);
    // Both are required, so a write that went through without its comparison succeeding counts as
    // failed.
    const bool ok = outcome.Ok() && outcome.verified;
    std::printf(
        "Write Power with backup and verification (%zu records, 2 x %zu blocks, --baud 9600): "
        "%.3f s, wire %.3f s, ratio %.4f (target <= 1.03)%s\n",
        records, blocks.size(), seconds, wire, seconds / wire, ok ? "" : "  FAILED");
    return ok;
}

// The radio's port opened as the search leaves a found one, through `trace` when it is set.
std::shared_ptr<dp::SerialPort> OpenFoundPort(const std::string& path,
                                              const std::shared_ptr<dp::SerialTrace>& trace) {
    // The steps run in this order and stop at the first that fails, and then no port is handed
    // out.
    dp::OpenResult opened = dp::OpenTracedSerialPort(path, trace);
    if (!opened.port || !opened.port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize) ||
        !opened.port->SetLine(true) || !opened.port->SetTimeouts(dp::kFoundTimeouts)) {
        return nullptr;
    }
    return opened.port;
}

// Seconds of one Read of the window, the port opened and closed outside the timing.
std::optional<double> TimedWindowRead(const std::string& path,
                                      const std::shared_ptr<dp::SerialTrace>& trace) {
    // A fresh session for each Read, so that buffers and link state left by the one before cannot
    // influence the figure.
    Session session;
    std::shared_ptr<dp::SerialPort> port = OpenFoundPort(path, trace);
    if (!port) return std::nullopt;
    // Puts the port into the link state directly, in place of a probe, so that the Read uses
    // exactly the port opened here, with or without the trace.
    session.link.Publish(port, path);
    session.link.ImageWindowStart = dp::kWindowStart;
    session.link.ImageWindowEnd = dp::kWindowEnd;
    const auto start = Clock::now();
    const bool ok = dp::ReadImageWindow(session.radio) == dp::kLinkOk;
    const double seconds = Seconds(Clock::now() - start).count();
    // Closed on failure too, since the next Read opens the same path again.
    port->Close();
    if (!ok) return std::nullopt;
    return seconds;
}

std::shared_ptr<dp::SerialTrace> OpenBenchTrace(const fs::path& path) {
    dp::ModeNameMap modeNames;
    modeNames.FillDefaults();
    dp::TraceOpenResult opened = dp::SerialTrace::Open(path.string(), "bench_link", modeNames);
    // Prints the reason here, so callers need only test the returned pointer for null.
    if (!opened.trace) std::printf("Trace %s: FAILED (%s)\n", path.c_str(), opened.error.c_str());
    return opened.trace;
}

// Reads with and without the serial trace on one radio, in pairs of alternating order so that
// a drift of the machine's load falls on both sides alike.
bool BenchTraceCost(const Options& options, const TempDir& temp) {
    RadiosimProcess radio(options, temp / "radio-trace", {"--baud", "9600"});
    if (!radio.Ready()) return false;
    const fs::path tracePath = temp / "read.trace";
    // One trace serves all the traced reads, so the size printed at the end is their total and not
    // that of a single Read.
    const std::shared_ptr<dp::SerialTrace> trace = OpenBenchTrace(tracePath);
    if (!trace) return false;
    double on = 0.0;
    double off = 0.0;
    for (int pair = 0; pair < options.tracePairs; ++pair) {
        // Pair 0 runs traced then plain, pair 1 plain then traced, and so on.
        for (const bool traced : {pair % 2 == 0, pair % 2 != 0}) {
            const auto seconds = TimedWindowRead(radio.Path(), traced ? trace : nullptr);
            if (!seconds) {
                std::printf("Read with trace: FAILED (a Read did not complete)\n");
                return false;
            }
            (traced ? on : off) += *seconds;
        }
    }
    // The sizes and sums are only for printing. As both sides have the same number of reads,
    // dividing the two sums gives the same ratio as dividing the two means.
    std::error_code ec;
    const auto traceBytes = fs::file_size(tracePath, ec);
    std::printf(
        "Read window with trace vs without (radiosim --baud 9600, %d read%s each): on %.3f s, "
        "off %.3f s, ratio %.4f (target <= 1.02); trace %.1f KiB\n",
        options.tracePairs, options.tracePairs == 1 ? "" : "s", on / options.tracePairs,
        off / options.tracePairs, on / off, ec ? 0.0 : double(traceBytes) / 1024.0);
    // A trace that could not write everything would make the traced side look cheaper than it is,
    // so a write error fails the measurement.
    return trace->WriteError().empty();
}

// Seconds of one debugparam-cli run with `args`, its output thrown away; nullopt when it failed.
std::optional<double> TimedCliRun(const Options& options, std::vector<std::string> args) {
    args.insert(args.begin(), options.cli);
    // The time covers the whole life of the process, from starting it to its exit, and not just
    // the transfer.
    const auto start = Clock::now();
    const pid_t pid = SpawnQuiet(args, true);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return std::nullopt;
    const double seconds = Seconds(Clock::now() - start).count();
    // An end by a signal counts as a failure just as a nonzero exit code does, so a run cut short
    // gives no time.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds;
}

// debugparam-cli read of four radios in one run (each on its own thread and port) against its
// read of one of them, in pairs of alternating order; the target is four in about the time of
// one.
bool BenchSeveralRadios(const Options& options, const TempDir& temp) {
    // Held by pointer because a RadiosimProcess cannot be copied, and so that all of them keep
    // running until the function returns.
    std::vector<std::unique_ptr<RadiosimProcess>> radios;
    for (int r = 1; r <= kBenchRadios; ++r) {
        radios.push_back(
            std::make_unique<RadiosimProcess>(options, temp / ("bench-radio" + std::to_string(r)),
                                              std::vector<std::string>{"--baud", "9600"}));
        if (!radios.back()->Ready()) return false;
    }
    const fs::path outDir = temp / "several";
    std::error_code ec;
    fs::create_directories(outDir, ec);
    const std::string backups = (temp / "several-backups").string();
    // Both command lines use the same backup folder, so that side of the work is alike for one
    // radio and for four.
    const std::vector<std::string> one{
        "read",         "--port", radios[0]->Path(), "--out", (temp / "one.dat").string(),
        "--backup-dir", backups};
    std::vector<std::string> all{"read", "--out-dir", outDir.string(), "--backup-dir", backups};
    // Repeats --port once for each radio, which makes the single run handle all of them.
    for (const auto& radio : radios) all.insert(all.end(), {"--port", radio->Path()});

    std::vector<double> oneSeconds;
    std::vector<double> allSeconds;
    bool ok = true;
    for (int pair = 0; pair < options.radioPairs && ok; ++pair) {
        for (int side = 0; side < 2; ++side) {
            // Pair 0 gives sums 0 and 1, so one radio goes first and then four; pair 1 gives 1 and
            // 2, so four go first. A failure still lets the pair finish, and then the outer loop
            // ends.
            const bool four = (pair + side) % 2 == 1;
            const std::optional<double> seconds = TimedCliRun(options, four ? all : one);
            ok = ok && seconds.has_value();
            if (seconds) (four ? allSeconds : oneSeconds).push_back(*seconds);
        }
    }
    const double oneMedian = Median(oneSeconds);
    const double allMedian = Median(allSeconds);
    std::printf(
        "debugparam-cli read of %d radios in one run vs one radio (radiosim --baud 9600, %d "
        "run%s each): %d radios %.3f s, one %.3f s, ratio %.4f (target <= 1.1)%s\n",
        kBenchRadios, options.radioPairs, options.radioPairs == 1 ? "" : "s", kBenchRadios,
        allMedian, oneMedian, oneMedian > 0 ? allMedian / oneMedian : 0.0,
        ok ? "" : "  READ FAILED");
    return ok;
}

// The bytes of the memory-write record below, as it goes on the wire.
constexpr std::array<std::uint8_t, 14> kExchangeFrame{'W',  0xFF, 0x00, 0x0A, 0x00, 0xFC, 0x11,
                                                      0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Write the frame, then wait for the 4 answer bytes, with nothing but poll in between.
bool RawExchange(int fd) {
    // The limit holds for each wait, not for the exchange as a whole.
    constexpr int kPollLimitMs = 1000;
    std::size_t written = 0;
    while (written < kExchangeFrame.size()) {
        const ssize_t n =
            ::write(fd, kExchangeFrame.data() + written, kExchangeFrame.size() - written);
        // The descriptor does not block, so a write may take only part of the frame or nothing at
        // all. What was taken is counted, and otherwise poll waits for room before the next try.
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, kPollLimitMs) <= 0) return false;
    }
    std::array<std::uint8_t, kAckBytes> answer{};
    std::size_t got = 0;
    // The acknowledgement may arrive in pieces, so reading goes on until all four bytes are there;
    // only then can they be compared.
    while (got < answer.size()) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, kPollLimitMs) <= 0) return false;
        const ssize_t n = ::read(fd, answer.data() + got, answer.size() - got);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    return answer == dp::kAck;
}

std::optional<double> MedianRawRoundTripMs(const std::string& path, int exchanges) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of this process.
    // O_NONBLOCK leaves all waiting to the poll calls in RawExchange.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    termios tio{};
    // Raw mode turns off echo, line editing and the translation of line ends, any of which could
    // alter the binary frame or hold back its answer.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    std::vector<double> samples;
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Clock::now();
        if (!RawExchange(fd)) break;
        samples.push_back(Millis(Clock::now() - start).count());
    }
    ::close(fd);
    // One failed exchange ends the loop early. The samples taken so far are then dropped, not
    // reported as a median over fewer exchanges than the output claims.
    if (samples.size() != static_cast<std::size_t>(exchanges)) return std::nullopt;
    return Median(samples);
}

// Sends the same record as MedianRawRoundTripMs, through the command layer, so that the difference
// of the two medians is what the layer adds.
std::optional<double> MedianCommandRoundTripMs(const std::string& path, int exchanges,
                                               const std::shared_ptr<dp::SerialTrace>& trace) {
    Session session;
    std::shared_ptr<dp::SerialPort> port = OpenFoundPort(path, trace);
    if (!port) return std::nullopt;
    session.link.Publish(port, path);
    std::vector<double> samples;
    for (int i = 0; i < exchanges; ++i) {
        // Built before the clock starts, so filling it in is not charged to the layer.
        dp::CommandRecord record;
        record.cmd = kExchangeFrame[1];
        record.sub = kExchangeFrame[2];
        record.len = kExchangeFrame[3];
        // Skips the four bytes 'W', cmd, sub and len. The remaining 14 - 4 = 10 bytes, two of
        // address and eight of data, match len, which is 0x0A.
        std::copy(kExchangeFrame.begin() + 4, kExchangeFrame.end(), record.data.begin());
        const auto start = Clock::now();
        if (dp::SendCommandRecords(session.radio, &record, 1) != dp::kLinkOk) break;
        samples.push_back(Millis(Clock::now() - start).count());
    }
    port->Close();
    if (samples.size() != static_cast<std::size_t>(exchanges)) return std::nullopt;
    return Median(samples);
}

bool BenchExchange(const Options& options, const TempDir& temp) {
    // No --baud is given here, so the time is not swamped by a simulated wire and the small cost
    // of the layer can be seen.
    RadiosimProcess radio(options, temp / "radio-fast", {});
    if (!radio.Ready()) return false;
    // The three series run one after another on the same radio, each closing the port before the
    // next opens it.
    const auto raw = MedianRawRoundTripMs(radio.Path(), options.exchanges);
    const auto layer = MedianCommandRoundTripMs(radio.Path(), options.exchanges, nullptr);
    const std::shared_ptr<dp::SerialTrace> trace = OpenBenchTrace(temp / "exchange.trace");
    // Without a trace file this stays empty, which the check below reports as a failure like a
    // missing acknowledgement.
    const auto traced =
        trace ? MedianCommandRoundTripMs(radio.Path(), options.exchanges, trace) : std::nullopt;
    if (!raw || !layer || !traced) {
        std::printf("Per exchange: FAILED (an exchange was not acknowledged)\n");
        return false;
    }
    std::printf(
        "Per exchange  (14-byte memory write + ack, no baud, median of %d): command layer "
        "%.3f ms, raw write+read %.3f ms, added %.3f ms\n",
        options.exchanges, *layer, *raw, *layer - *raw);
    // value_or: GCC cannot see that the check above has made `traced` hold a value.
    const double tracedMs = traced.value_or(0.0);
    std::printf("Per exchange with the serial trace on: command layer %.3f ms, added %.3f ms\n",
                tracedMs, tracedMs - *layer);
    return true;
}

bool BenchDiscovery(const Options& options, const TempDir& temp) {
    // 2 * (8 + 100) = 216 ms, printed beside the measured figure for comparison; going over it
    // does not fail the measurement.
    constexpr double kSilentPortBoundMs = 2 * (4 * 2.0 + 100.0);
    bool ok = true;
    // Zero silent ports gives the time of finding the radio alone, the base for judging the other
    // two.
    for (int silentPorts : {0, 1, 4}) {
        std::vector<std::unique_ptr<RadiosimProcess>> silent;
        std::vector<std::string> ports;
        for (int i = 0; i < silentPorts; ++i) {
            silent.push_back(std::make_unique<RadiosimProcess>(
                options, temp / ("silent-" + std::to_string(silentPorts) + "-" + std::to_string(i)),
                std::vector<std::string>{"--silent"}));
            if (!silent.back()->Ready()) return false;
            ports.push_back(silent.back()->Path());
        }
        RadiosimProcess radio(options, temp / ("found-" + std::to_string(silentPorts)), {});
        if (!radio.Ready()) return false;
        // The answering radio goes last in the list, behind the silent ports.
        ports.push_back(radio.Path());

        dp::LinkState link;
        const auto start = Clock::now();
        const bool found = dp::ProbePortsOnce(link, ports);
        const double ms = Millis(Clock::now() - start).count();
        // Finding some port is not enough: the name must be that of the answering radio.
        ok = ok && found && link.PortName() == radio.Path();
        std::printf("Discovery behind %d silent port%s: %.1f ms", silentPorts,
                    silentPorts == 1 ? " " : "s", ms);
        if (silentPorts > 0) {
            // The whole time is divided by the silent ports alone, so the share of the answering
            // radio is in it too: 440 ms behind 4 silent ports prints as 110 ms each.
            std::printf(" (%.1f ms per silent port; bound %.0f ms plus opening)", ms / silentPorts,
                        kSilentPortBoundMs);
        }
        std::printf("%s\n", found ? "" : "  NOT FOUND");
        // Closes the found port while its radiosim is still running; the processes end with this
        // turn of the loop.
        if (std::shared_ptr<dp::SerialPort> port = link.PortHandle()) port->Close();
    }
    return ok;
}

// This clock sums the CPU time of all threads of the process, so work the search does on a thread
// of its own is counted. Child processes are not.
double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BenchIdleSearch(const Options& options) {
    // `link` and `rounds` are declared before `search`, which uses both, so they outlive it.
    dp::LinkState link;
    int rounds = 0;
    dp::PortSearch search(link, [&rounds] {
        // Called for a fresh port list, so the count shows how often the search came round. The
        // list is always empty, which leaves only the cost of the waiting and looking itself.
        ++rounds;
        return std::vector<std::string>{};
    });
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = Clock::now();
    search.Start([](const std::string&) {});
    std::this_thread::sleep_for(std::chrono::seconds(options.searchSeconds));
    // Stopped before the clocks and the round count are read, so the figures include the time
    // stopping takes.
    search.Stop();
    const double wall = Seconds(Clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    // The share is CPU time over elapsed time: 20 ms in 10 s would be 0.2 %.
    std::printf(
        "Search with an empty port list for %.1f s: %d rounds, CPU %.2f ms = %.4f %% of "
        "one core (target < 1 %%)\n",
        wall, rounds, cpu * 1000.0, 100.0 * cpu / wall);
}

void Usage() {
    std::printf(
        "usage: bench_link [--radiosim PATH] [--exchanges N] [--search-seconds N] "
        "[--trace-pairs N] [--radio-pairs N]\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // The link leads to the running program itself, so the two helpers are looked for beside it,
    // whatever the current folder is.
    const fs::path binFolder = fs::read_symlink("/proc/self/exe").parent_path();
    options.radiosim = (binFolder / "radiosim").string();
    options.cli = (binFolder / "debugparam-cli").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value matches none of the branches below and ends in
        // the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--radiosim" && hasValue) {
            options.radiosim = argv[++i];
        } else if (arg == "--exchanges" && hasValue) {
            // atoi gives 0 for text that is not a number, and such values and negative ones are
            // raised to 1. The same floor on the pair counts keeps the averages from dividing by
            // zero.
            options.exchanges = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--search-seconds" && hasValue) {
            options.searchSeconds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--trace-pairs" && hasValue) {
            options.tracePairs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--radio-pairs" && hasValue) {
            options.radioPairs = std::max(1, std::atoi(argv[++i]));
        } else {
            Usage();
            // Asking for help is a success; an unknown or incomplete option gives 2, as do a
            // missing radiosim and a missing temporary folder.
            return arg == "--help" ? 0 : 2;
        }
    }
    if (::access(options.radiosim.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_link: no radiosim at %s\n", options.radiosim.c_str());
        return 2;
    }
    // Declared before any measurement runs, so the folder outlasts the processes whose links and
    // files lie in it.
    TempDir temp("dp-bench");
    if (temp.path().empty()) return 2;

    bool ok = BenchWindowTransfers(options, temp);
    // The call stands to the left of && so that it runs even after an earlier failure; the other
    // way round, the first failure would skip all later measurements.
    ok = BenchSafeguardedWritePower(options, temp) && ok;
    ok = BenchTraceCost(options, temp) && ok;
    // debugparam-cli is optional: without it this one figure is left out and the result is not
    // counted as a failure.
    if (::access(options.cli.c_str(), X_OK) == 0) {
        ok = BenchSeveralRadios(options, temp) && ok;
    } else {
        std::printf("debugparam-cli not built (%s): no figure for several radios\n",
                    options.cli.c_str());
    }
    ok = BenchExchange(options, temp) && ok;
    ok = BenchDiscovery(options, temp) && ok;
    // Has no result to check, so it cannot change the exit code.
    BenchIdleSearch(options);
    if (!ok) std::fprintf(stderr, "bench_link: some measurements failed\n");
    return ok ? 0 : 1;
}
