// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli's scpi, meter and generator against radiosim's simulated test set, both real
// binaries as processes: the readings follow the radio and the generator, and every fault of
// the test set ends in one line with the generator's output off.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceLines.h"

namespace {

using dptest::PrintTo;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";

// The test set's URL: the line radiosim prints after the device path.
std::string TestSetUrl(const dptest::RadiosimProcess& sim) {
    // The prefix must stand at the start of the line, so a line that merely mentions the address
    // is passed over. With no match the result is empty, which Start turns into a failure.
    for (const std::string& line : dptest::Lines(sim.Output()))
        if (line.rfind("tcp://127.0.0.1:", 0) == 0) return line;
    return {};
}

// A file that cannot be opened gives an empty list rather than an error, so a check that something
// is absent from the trace also holds when there is no trace.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The generator's output as the test set last reported it in its trace (off when never on).
bool OutputLeftOn(const std::filesystem::path& trace) {
    // The last matching line wins: on, off gives false, and on, off, on gives true. Other lines
    // leave the state alone.
    bool on = false;
    for (const std::string& line : FileLines(trace)) {
        if (line == "scpi = output on") on = true;
        if (line == "scpi = output off") on = false;
    }
    return on;
}

// Compares whole lines, so the wanted text must have the exact form the test set writes, down to
// the decimals of a level such as -5.00.
bool Traced(const std::filesystem::path& trace, const std::string& wanted) {
    for (const std::string& line : FileLines(trace))
        if (line == wanted) return true;
    return false;
}

// Output that is not JSON becomes a test failure showing both streams. The empty object returned
// lets a caller that reads with defaults, as Watts does, carry on.
Json Parsed(const dptest::ProcessResult& result) {
    try {
        return Json::parse(result.out);
    } catch (const Json::parse_error&) {
        ADD_FAILURE() << "no JSON object: " << result.out << result.err;
        return Json::object();
    }
}

// Bench with one radiosim process that plays both the radio and the test set. Start is called by
// each test instead of SetUp, because the faults have to be given when the process starts; url and
// sim are usable only after it.
class TestSetBench : public testing::Test {
protected:
    void Start(std::vector<std::string> options = {}) {
        // The fixed seed keeps runs comparable. The test set's address is not fixed here but read
        // back from the process output. The trace is the tests' view of what reached the
        // instrument, independent of what the command line claims.
        options.insert(options.end(),
                       {"--test-set", "0", "--seed", "3", "--trace", trace.string()});
        sim = std::make_unique<dptest::RadiosimProcess>(kRadiosim, options);
        ASSERT_TRUE(sim->Started());
        url = TestSetUrl(*sim);
        ASSERT_FALSE(url.empty()) << sim->Output();
    }
    dptest::ProcessResult Cli(std::vector<std::string> args) {
        return dptest::RunProcess(kCli, args);
    }
    // One meter reading in watts through the command line.
    double Watts() {
        const auto result = Cli({"meter", url, "--frequency", "146", "--json"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const Json json = Parsed(result);
        // Without a reading the result is -1, which no real power gives and which fails the
        // rising-power comparison. The default array also covers the empty object Parsed returns
        // on bad output.
        return json.value("readings", Json::array()).empty()
                   ? -1.0
                   : json["readings"][0]["watts"].get<double>();
    }

    // The directory must be declared before trace, whose initialiser uses it, and before sim, so
    // that the process writing the trace is destroyed before the directory.
    dptest::TempDir dir{"cli-instrument"};
    std::filesystem::path trace = dir / "radiosim.trace";
    std::unique_ptr<dptest::RadiosimProcess> sim;
    std::string url;
};

TEST_F(TestSetBench, ScpiAnswersAndTheMeterShowsAPowerRisingWithTheLevelByte) {
    Start();
    const auto idn = Cli({"scpi", url, "*IDN?", "FREQ 1E8", "FREQ?"});
    EXPECT_EQ(idn.exitCode, 0) << idn.err;
    // Three commands give two lines, since FREQ 1E8 is a setting and prints nothing. FREQ? then
    // shows that 1E8 arrived as 100000000 Hz.
    EXPECT_EQ(dptest::Lines(idn.out),
              (std::vector<std::string>{"DebugParam,radiosim test set,3,1.0", "100000000"}));

    EXPECT_LT(Watts(), 1e-4);  // not keyed: no power
    double previous = 0;
    // The level bytes are hexadecimal: 48, 128 and 240. Each reading must be more than 1.2 times
    // the one before, so noise alone is unlikely to pass for a rise; the first need only be above
    // 0.
    for (const char* level : {"30", "80", "F0"}) {
        // The level is sent before 40:FE:00, after which the meter sees power. Sending 40:FE:FF at
        // the end takes the power away again.
        const auto keyed = Cli({"send", "--port", sim->DevicePath(), "--keep-mode",
                                "40:00:00006014", std::string("40:22:") + level, "40:FE:00"});
        ASSERT_EQ(keyed.exitCode, 0) << keyed.err;
        std::this_thread::sleep_for(300ms);  // past the transmitter's settling
        const double watts = Watts();
        EXPECT_GT(watts, previous * 1.2) << level;
        previous = watts;
    }
    ASSERT_EQ(Cli({"send", "--port", sim->DevicePath(), "40:FE:FF"}).exitCode, 0);
    EXPECT_LT(Watts(), 1e-4);
}

TEST_F(TestSetBench, TraceHasEveryInstrumentLineBesideTheRadiosFrames) {
    Start();
    // Both commands get the same trace file, and the checks below need lines from each, so the
    // second run must add to the file and not replace it.
    const auto cliTrace = dir / "cli.trace";
    ASSERT_EQ(
        Cli({"send", "--port", sim->DevicePath(), "--trace", cliTrace.string(), "00:00"}).exitCode,
        0);
    const auto result = Cli({"meter", url, "--frequency", "146", "--trace", cliTrace.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> instrumentLines;
    bool radioFrame = false;
    for (const auto& line : dptest::ReadTraceLines(cliTrace)) {
        if (line.port == sim->DevicePath()) radioFrame = true;
        // The port column tells radio and instrument apart. Lines with direction "--" are neither
        // sent nor received data and would shift the indexes checked below.
        if (line.port == url && line.direction != "--")
            instrumentLines.push_back(line.direction + " " + line.bytes);
    }
    EXPECT_TRUE(radioFrame);
    // Guards the fixed indexes. Four is the least that fits: three known lines, the last of them
    // sent, and then a received reading.
    ASSERT_GE(instrumentLines.size(), 4u);
    EXPECT_EQ(instrumentLines[0], "tx *IDN?");
    EXPECT_EQ(instrumentLines[1], "rx DebugParam,radiosim test set,3,1.0");
    EXPECT_EQ(instrumentLines[2], "tx UNIT:POW W");
    EXPECT_EQ(instrumentLines.back().rfind("rx ", 0), 0u);  // the reading
}

TEST_F(TestSetBench, SqlAndRssiReadingsFollowTheGeneratorLevel) {
    Start();
    // The first RSSI point of 150M L in Default.dat, as the measure command reports it.
    const auto first = Cli({"measure", "--port", sim->DevicePath(), "--rssi", "--band", "150M L",
                            "--count", "1", "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string frequency = Parsed(first)["frequency"].get<std::string>();
    // Keeps the number before the space and drops the unit, as the generator takes the bare
    // number. If there were no space, find would give npos and substr would keep the whole text.
    const std::string mhz = frequency.substr(0, frequency.find(' '));
    // Starting at -1 asks the first reading to be at least 100. Each later one must beat its
    // predecessor by more than 100, so 100, 201, 302 is the lowest series that passes.
    int previous = -1;
    for (const char* level : {"-120", "-100", "-80"}) {
        const auto set = Cli({"generator", url, "--frequency", mhz, "--level", level, "--on"});
        ASSERT_EQ(set.exitCode, 0) << set.err;
        // Same band and count as the first measurement, so the radio is read at the point whose
        // frequency the generator was just set to.
        const auto read = Cli({"measure", "--port", sim->DevicePath(), "--rssi", "--band", "150M L",
                               "--count", "1", "--json"});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        const int value = Parsed(read)["readings"][0]["value"].get<int>();
        EXPECT_GT(value, previous + 100) << level;
        previous = value;
    }
    EXPECT_TRUE(OutputLeftOn(trace));  // --on leaves it on, as asked
    ASSERT_EQ(Cli({"generator", url, "--frequency", mhz, "--level", "-80", "--off"}).exitCode, 0);
    EXPECT_FALSE(OutputLeftOn(trace));
}

TEST_F(TestSetBench, LevelAboveTheMaximumIsNeverSent) {
    Start();
    const auto result = Cli({"generator", url, "--frequency", "146", "--level", "-5", "--on"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(dptest::Lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("above the maximum of -10.00 dBm"), std::string::npos) << result.err;
    // "scpi < " marks a line the test set received. Its absence shows that the level was refused
    // before sending, not sent and then corrected.
    EXPECT_FALSE(Traced(trace, "scpi < POW -5.00"));
    EXPECT_FALSE(OutputLeftOn(trace));
    // The maximum itself has a bound: refused before the generator is reached.
    const auto high =
        Cli({"generator", url, "--frequency", "146", "--level", "50", "--max", "100", "--on"});
    EXPECT_EQ(high.exitCode, 2);
    // A level of 50 lies under the requested maximum of 100, so the level check alone would let it
    // through. The error must therefore name --max.
    EXPECT_NE(high.err.find("--max 100: above +30 dBm"), std::string::npos) << high.err;
    EXPECT_FALSE(Traced(trace, "scpi < POW 50.00"));
    EXPECT_FALSE(OutputLeftOn(trace));
}

// One fault of the test set with the command that meets it and the error expected from it.
struct FaultCase {
    // Part of the test's name, so it must be unique and made of letters and digits, as googletest
    // requires.
    const char* name;
    const char* faults;  // --test-set-faults
    std::vector<std::string> command;
    const char* command_line;  // the SCPI line the error names
    const char* cause;
    // Separates a fault that came before OUTP ON from one that came after it. In both cases the
    // output must be off at the end.
    bool wentOn;  // the output was on before the fault showed
};

class TestSetFault : public TestSetBench, public testing::WithParamInterface<FaultCase> {};

TEST_P(TestSetFault, EndsInOneLineWithTheGeneratorOff) {
    const FaultCase& c = GetParam();
    Start({"--test-set-faults", c.faults});
    // The URL goes right after the subcommand, so {meter, --frequency, 146} becomes meter URL
    // --frequency 146 --timeout 500. The command must not be empty, because front() is taken from
    // it.
    std::vector<std::string> args{c.command.front(), url};
    args.insert(args.end(), c.command.begin() + 1, c.command.end());
    // The 500 here is the number the expected "within 500 ms" texts contain; change them together.
    // It must also stay below the delay=1500 of the late-reply case.
    args.insert(args.end(), {"--timeout", "500"});
    const auto result = Cli(args);
    EXPECT_EQ(result.exitCode, 2);
    const auto lines = dptest::Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    // The line is checked in three parts: program and URL at the start, then the SCPI command
    // between colons, then the cause.
    EXPECT_EQ(lines[0].rfind("debugparam-cli: " + url, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(std::string(": ") + c.command_line + ": "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(c.cause), std::string::npos) << lines[0];
    // Give a late OUTP OFF its time to arrive, then look at what the instrument was left with.
    std::this_thread::sleep_for(100ms);
    // Both checks are needed. The first shows whether the output ever went on, the second that it
    // did not stay on; the second alone would also hold if the fault had struck earlier than
    // intended.
    EXPECT_EQ(Traced(trace, "scpi = output on"), c.wentOn);
    EXPECT_FALSE(OutputLeftOn(trace));
    // The instrument commands never key the radio.
    for (const std::string& frame : dptest::TracedFrames(trace.string()))
        EXPECT_EQ(frame.find("57 40 FE 01 00"), std::string::npos) << frame;
}

// The subcommand must come first, since the test inserts the URL behind it. 146 MHz is sent as
// FREQ 146000000 and level -60 as POW -60.00, the forms the expected errors name.
const std::vector<std::string> kGeneratorOn{"generator", "--frequency", "146",
                                            "--level",   "-60",         "--on"};
const std::vector<std::string> kMeter{"meter", "--frequency", "146"};

// The fault numbers follow the order of the commands. With stop-after=1 *IDN? is still answered
// and the check after the next command is not: FREQ for the generator, UNIT:POW W for the meter.
// The generator's settings go out as FREQ, POW, OUTP ON, so error-at=2 falls on POW and error-at=3
// on OUTP ON.
INSTANTIATE_TEST_SUITE_P(
    Faults, TestSetFault,
    testing::Values(FaultCase{"StopsAnswering", "stop-after=1", kGeneratorOn, "FREQ 146000000",
                              "SYST:ERR? after it: no reply within 500 ms", false},
                    FaultCase{"StopsAnsweringAfterTheOutputWentOn", "stop-after=4", kGeneratorOn,
                              "OUTP ON", "SYST:ERR? after it: no reply within 500 ms", true},
                    FaultCase{"RepliesTooLate", "delay=1500", kGeneratorOn, "*IDN?",
                              "no reply within 500 ms", false},
                    FaultCase{"ErrorInTheQueue", "error-at=2", kGeneratorOn, "POW -60.00",
                              "the instrument reports -310,\"System error\"", false},
                    FaultCase{"ErrorWhenSwitchingOn", "error-at=3", kGeneratorOn, "OUTP ON",
                              "the instrument reports -310,\"System error\"", true},
                    FaultCase{"OverRangeReading", "over-range", kMeter, "READ?",
                              "the reading is out of the meter's range", false},
                    FaultCase{"MeterStopsAnswering", "stop-after=1", kMeter, "UNIT:POW W",
                              "SYST:ERR? after it: no reply within 500 ms", false}),
    dptest::CaseName{});

TEST_F(TestSetBench, WrongInstrumentIsRefusedBeforeAnythingIsSent) {
    Start({"--test-set-faults", "wrong-idn"});
    const auto result = Cli({"generator", url, "--frequency", "146", "--level", "-60", "--on",
                             "--expect-idn", "radiosim test set"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("*IDN?: this is not the instrument expected"), std::string::npos)
        << result.err;
    // FREQ is the first setting the generator command sends, so its absence shows that the
    // identity check came before any change to the instrument.
    EXPECT_FALSE(Traced(trace, "scpi < FREQ 146000000"));
    EXPECT_FALSE(OutputLeftOn(trace));
}

TEST_F(TestSetBench, DeadInstrumentIsOneLine) {
    Start();
    const std::string deadUrl = url;
    // With the process gone nothing listens on its port, so the connection is refused at once
    // instead of running into a timeout.
    sim->Stop();
    const auto result = Cli({"generator", deadUrl, "--frequency", "146", "--level", "-60", "--on"});
    EXPECT_EQ(result.exitCode, 2);
    // Compares the whole of stderr, newline included, so an extra line would fail as well.
    EXPECT_EQ(result.err, "debugparam-cli: " + deadUrl + ": cannot connect: Connection refused\n");
}

TEST_F(TestSetBench, ASignalSwitchesTheOutputOffOnTheWayOut) {
    // Each reply comes 600 ms late, so the command is still waiting for the check of OUTP ON
    // when the signal comes.
    Start({"--test-set-faults", "delay=600"});
    // Started by hand because the signal needs the pid of a command that is still running, while
    // Cli returns only a finished result.
    const pid_t pid = fork();
    if (pid == 0) {
        // The list must end in a null pointer of type char*; a bare 0 or NULL is not certain to be
        // passed as a pointer through variadic arguments.
        execl(kCli.c_str(), kCli.c_str(), "generator", url.c_str(), "--frequency", "146", "--level",
              "-60", "--on", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it inherited from the test process.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits for the trace to show the output on, since a signal sent earlier would leave nothing
    // to switch off. The deadline keeps the test from hanging if that line never comes.
    while (!Traced(trace, "scpi = output on") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Traced(trace, "scpi = output on"));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The command must die of SIGTERM itself, not exit with a code, so that its parent can see it
    // was interrupted. WTERMSIG has a meaning only when WIFSIGNALED is true, hence the order.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(OutputLeftOn(trace));
}

}  // namespace
