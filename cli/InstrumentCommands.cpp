// SPDX-License-Identifier: GPL-3.0-or-later
// scpi, meter and generator: bench instruments by URL. Without a URL the test set named by
// DEBUGPARAM_TEST_SET is used (scripts/run.sh sets it to radiosim's).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "cli/SignalWatch.h"
#include "cli/TraceOption.h"
#include "instr/Instrument.h"
#include "instr/PowerMeter.h"
#include "instr/SignalGenerator.h"

namespace dpcli {
namespace {

// Talks to one bench instrument per run: passes SCPI commands through, takes power readings, or
// sets up a signal generator. Each command checks its options before it connects, so a refused
// option never reaches the instrument, then notes its settings in the run's result and works
// inside a try block that turns an InstrumentError into the one-line failure. The option parsers
// share an error string, which they fill only on refusal. The generator's output is left as set
// only when every step has succeeded.
constexpr char kTestSetVariable[] = "DEBUGPARAM_TEST_SET";
// The receiver's input is protected unless the user asks for more.
constexpr double kDefaultMaxDbm = -10;
// The highest --max: a plan's max_dbm has the same bound.
constexpr double kHighestMaxDbm = 30;
// Milliseconds between two meter readings when --interval is not given.
constexpr long kDefaultIntervalMs = 1000;
// Ten minutes, the upper bound of both --timeout and --interval.
constexpr long kMaxTimeoutMs = 600000;
// Small enough for a 32-bit long, and exact as a double, which Whole relies on.
constexpr long kMaxCount = 100000000;

// Only "://" tells a URL from a SCPI command, so the scheme itself is not checked here.
bool LooksLikeUrl(const std::string& text) { return text.find("://") != std::string::npos; }

// The URL from the first positional argument, else from the environment.
bool TakeUrl(const std::string& command, std::vector<std::string>& positional, std::string& url,
             std::string& error) {
    // The URL is removed from the positional arguments, so what remains is the command's own: the
    // SCPI commands for scpi, nothing for meter and generator. With "scpi *IDN?" the first
    // argument is no URL, so it stays and the environment supplies the instrument.
    if (!positional.empty() && LooksLikeUrl(positional.front())) {
        url = positional.front();
        positional.erase(positional.begin());
        return true;
    }
    // A variable set to an empty string counts as not set.
    if (const char* fromEnv = std::getenv(kTestSetVariable); fromEnv && *fromEnv) {
        url = fromEnv;
        return true;
    }
    error = command +
            " needs an instrument URL (tcp://HOST[:PORT], vxi11://HOST[/DEVICE], "
            "usbtmc:///dev/usbtmcN, serial:///dev/ttyX?baud=N) or " +
            kTestSetVariable;
    return false;
}

// Accepts a text only if strtod consumes it to the end: "12.5" passes, "12.5x" does not.
std::optional<double> Number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text needs its own test, because strtod then stops at the end of the text as it does
    // after a full match. The finite test refuses "inf", "nan" and overflowing numbers such as
    // "1e999".
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Parses as a double first, so "1e3" is taken as 1000 while "2.5" is refused. The range is tested
// before the cast, and value is untouched on refusal, which lets callers preset their default.
bool Whole(const std::string& text, long lowest, long highest, long& value) {
    const auto number = Number(text);
    if (!number || *number != std::floor(*number) || *number < lowest || *number > highest)
        return false;
    value = static_cast<long>(*number);
    return true;
}

// --timeout MS and --expect-idn TEXT into the profile.
bool TakeTimeout(const ParsedArgs& parsed, dp::ScpiProfile& profile, std::string& error) {
    // Set even when --timeout is missing; without --expect-idn the expected identity is empty.
    profile.expectIdentity = parsed.Option("expect-idn").value_or("");
    const auto timeout = parsed.Option("timeout");
    if (!timeout) return true;
    long ms = 0;
    if (!Whole(*timeout, 1, kMaxTimeoutMs, ms)) {
        error = "--timeout " + *timeout + ": expected milliseconds from 1 to " +
                std::to_string(kMaxTimeoutMs);
        return false;
    }
    profile.timeout = std::chrono::milliseconds(ms);
    return true;
}

// An empty return means either that --frequency is missing or that it is wrong; only the error
// text tells them apart. Callers therefore pass an empty error and test it afterwards.
std::optional<std::uint64_t> FrequencyHz(const ParsedArgs& parsed, std::string& error) {
    const auto mhz = parsed.Option("frequency");
    if (!mhz) return std::nullopt;
    const auto value = Number(*mhz);
    if (!value || *value <= 0 || *value > 1e6) {
        error = "--frequency " + *mhz + ": expected megahertz above 0";
        return std::nullopt;
    }
    // Rounded, not truncated, as a decimal fraction of a megahertz may land just below the whole
    // hertz. 145.5 becomes 145500000.
    return static_cast<std::uint64_t>(std::llround(*value * 1e6));
}

// Leaves loss at the caller's value when the option is missing.
bool LossDb(const ParsedArgs& parsed, double& loss, std::string& error) {
    const auto text = parsed.Option("loss");
    if (!text) return true;
    const auto value = Number(*text);
    if (!value || *value < 0 || *value > 100) {
        error = "--loss " + *text + ": expected decibels from 0 to 100";
        return false;
    }
    loss = *value;
    return true;
}

// Call it inside the try block, as a failed connection is reported by exception. The identity goes
// into the result at once, so it is there even if a later step fails.
std::shared_ptr<dp::Instrument> Connect(const std::string& url, const dp::ScpiProfile& profile) {
    auto instrument = dp::Instrument::Connect(url, profile, RunTrace());
    Result()["identity"] = instrument->Identity();
    return instrument;
}

// 10 log10 of the watts gives dBW, and 30 more gives dBm: 0.001 W is -30 + 30 = 0 dBm. Zero or
// less has no logarithm and gives minus infinity.
double ToDbm(double watts) { return watts > 0 ? 10.0 * std::log10(watts) + 30.0 : -INFINITY; }

// 0.005 W reads "0.005 W (6.99 dBm)". Zero and negative readings both print as "0 W", without a
// dBm value.
std::string ReadingText(double watts) {
    char text[64];
    if (watts > 0) {
        std::snprintf(text, sizeof text, "%.6g W (%.2f dBm)", watts, ToDbm(watts));
    } else {
        std::snprintf(text, sizeof text, "0 W");
    }
    return text;
}

}  // namespace

int RunScpi(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"timeout", "expect-idn"}, parsed, error)) return Fail("scpi: " + error);
    std::string url;
    if (!TakeUrl("scpi", parsed.positional, url, error)) return Fail(error);
    if (parsed.positional.empty()) return Fail("scpi needs at least one COMMAND");
    dp::ScpiProfile profile;
    if (!TakeTimeout(parsed, profile, error)) return Fail(error);
    // The commands are the user's own: no set-up, no error check of ours in between.
    profile.errorQuery.clear();
    Json& result = Result();
    result["url"] = url;
    result["replies"] = Json::array();
    try {
        auto instrument = Connect(url, profile);
        for (const std::string& command : parsed.positional) {
            // Only a command that ends in a question mark waits for a reply; any other is just
            // sent.
            if (!command.empty() && command.back() == '?') {
                const std::string reply = instrument->Query(command);
                std::cout << reply << '\n';
                std::cout.flush();
                // Stored as each reply arrives, so a later failure keeps the earlier ones in the
                // result.
                result["replies"].push_back({{"command", command}, {"reply", reply}});
            } else {
                instrument->Send(command);
            }
        }
    } catch (const dp::InstrumentError& e) {
        return Fail(e.what());
    }
    return kExitOk;
}

int RunMeter(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"frequency", "count", "interval", "loss", "timeout", "expect-idn"},
                   parsed, error))
        return Fail("meter: " + error);
    std::string url;
    if (!TakeUrl("meter", parsed.positional, url, error)) return Fail(error);
    if (!parsed.positional.empty())
        return Fail("meter: unexpected argument " + parsed.positional.front());
    dp::ScpiProfile profile;
    if (!TakeTimeout(parsed, profile, error)) return Fail(error);
    const auto hz = FrequencyHz(parsed, error);
    // Tells a wrong --frequency from a missing one, which is allowed here.
    if (!error.empty()) return Fail(error);
    long count = 1;
    if (const auto text = parsed.Option("count"); text && !Whole(*text, 1, kMaxCount, count))
        return Fail("--count " + *text + ": expected a number of readings, at least 1");
    long intervalMs = kDefaultIntervalMs;
    if (const auto text = parsed.Option("interval");
        text && !Whole(*text, 0, kMaxTimeoutMs, intervalMs))
        return Fail("--interval " + *text + ": expected milliseconds");
    double loss = 0;
    if (!LossDb(parsed, loss, error)) return Fail(error);

    Json& result = Result();
    result["url"] = url;
    if (hz) result["frequency_hz"] = *hz;
    result["loss_db"] = loss;
    result["readings"] = Json::array();
    try {
        dp::PowerMeter meter(Connect(url, profile));
        meter.Setup();
        meter.SetLossDb(loss);
        if (hz) meter.SetFrequency(*hz);
        for (long n = 0; n < count; ++n) {
            // Waits between readings only: three readings at 1000 ms make two pauses, and a single
            // reading makes none.
            if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            const double watts = meter.ReadWatts();
            std::cout << ReadingText(watts) << '\n';
            std::cout.flush();
            Json reading{{"watts", watts}};
            // JSON has no minus infinity, so a reading without power gets null.
            reading["dbm"] = watts > 0 ? Json(ToDbm(watts)) : Json(nullptr);
            result["readings"].push_back(reading);
        }
    } catch (const dp::InstrumentError& e) {
        return Fail(e.what());
    }
    return kExitOk;
}

int RunGenerator(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"frequency", "level", "max", "loss", "timeout", "expect-idn"}, parsed,
                   error, {"on", "off"}))
        return Fail("generator: " + error);
    std::string url;
    if (!TakeUrl("generator", parsed.positional, url, error)) return Fail(error);
    if (!parsed.positional.empty())
        return Fail("generator: unexpected argument " + parsed.positional.front());
    if (parsed.Flag("on") && parsed.Flag("off")) return Fail("generator takes --on or --off");
    dp::ScpiProfile profile;
    if (!TakeTimeout(parsed, profile, error)) return Fail(error);
    const auto hz = FrequencyHz(parsed, error);
    if (!error.empty()) return Fail(error);
    // By now the error is known to be empty, so no value can only mean that the option was not
    // given.
    if (!hz) return Fail("generator needs --frequency MHZ");
    const auto levelText = parsed.Option("level");
    if (!levelText) return Fail("generator needs --level DBM");
    const auto level = Number(*levelText);
    if (!level) return Fail("--level " + *levelText + ": expected dBm");
    double maxDbm = kDefaultMaxDbm;
    if (const auto text = parsed.Option("max")) {
        const auto value = Number(*text);
        if (!value) return Fail("--max " + *text + ": expected dBm");
        if (!(*value <= kHighestMaxDbm))
            return Fail("--max " + *text + ": above +30 dBm, more than any receiver is fed here");
        maxDbm = *value;
    }
    double loss = 0;
    if (!LossDb(parsed, loss, error)) return Fail(error);

    Json& result = Result();
    result["url"] = url;
    result["frequency_hz"] = *hz;
    result["level_dbm"] = *level;
    result["max_dbm"] = maxDbm;
    result["loss_db"] = loss;
    // Stays null when neither --on nor --off is given, as the command then does not switch the
    // output.
    result["output"] = nullptr;
    // Declared outside the try block because the handler needs it to choose its message.
    bool connected = false;
    try {
        // The limit is handed over at construction, before any level is set.
        dp::SignalGenerator generator(Connect(url, profile), maxDbm);
        connected = true;
        // From here a signal switches the output off; the generator's end switches it off on
        // a failure.
        const GeneratorOffGuard offOnSignal(generator);
        generator.SetLossDb(loss);
        generator.Setup();
        generator.SetFrequency(*hz);
        generator.SetLevelDbm(*level);
        // Switched on only after loss, frequency and level are set, so that the radio is not fed
        // with the settings of an earlier run.
        if (parsed.Flag("on")) generator.SetOutput(true);
        if (parsed.Flag("off")) generator.SetOutput(false);
        if (parsed.Flag("on") || parsed.Flag("off")) result["output"] = parsed.Flag("on");
        // Done as asked: the output stays as this command left it.
        generator.LeaveOutputAtExit();
        char text[128];
        std::snprintf(text, sizeof text, "%.6f MHz, %.2f dBm at the radio", *hz / 1e6, *level);
        std::cout << text
                  << (parsed.Flag("on")    ? ", output on"
                      : parsed.Flag("off") ? ", output off"
                                           : "")
                  << '\n';
    } catch (const dp::InstrumentError& e) {
        // Without a generator object there was no output to switch off. Once there is one,
        // unwinding has already destroyed it before this handler runs, hence the "switched off" in
        // the message and the result.
        if (!connected) return Fail(e.what());
        result["output"] = false;
        return Fail(e.what() + std::string(" (output switched off)"));
    }
    return kExitOk;
}

}  // namespace dpcli
