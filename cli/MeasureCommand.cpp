// SPDX-License-Identifier: GPL-3.0-or-later
// measure [FILE.dat] --port DEV --sql|--rssi --band NAME [--point N] [--narrow] [--count N]
// [--interval MS]: keys the Sql/Rssi test mode at one frequency point as the SQL and RSSI pages'
// Auto does, prints the radio's readings, and ends the mode.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "cli/RadioSession.h"
#include "cli/SignalWatch.h"
#include "data/BandPlan.h"
#include "data/Frequency.h"
#include "data/TableMap.h"
#include "link/Command.h"
#include "link/ModeRelease.h"
#include "link/TestModes.h"

namespace dpcli {
namespace {

// Takes a series of SQL or RSSI readings from one radio at one frequency point. The arguments are
// checked first, then the frequencies are loaded and the port is opened, so a wrong option or file
// is reported before the radio is touched. The start records put the radio into the test mode, a
// loop polls it, and the mode is ended before the result is settled, also when the start failed.
// Text goes to std::cout while the same facts are gathered in the shared JSON result.
constexpr std::uint8_t kWideBandwidth = 0x00;
constexpr std::uint8_t kNarrowBandwidth = 0xFF;
constexpr int kDefaultIntervalMs = 1000;  // the pages poll once a second

struct MeasureOptions {
    std::optional<std::string> file;  // the FreqBlock to take the point from; else Default.dat
    std::string port;
    dp::TableId table = dp::TableId::Sql;
    // Index into the bands of the chosen table; -1 means that no name has matched yet.
    int band = -1;
    // Counted from 1, as the user types it; RunMeasure takes 1 off for the offset.
    int point = 1;
    bool narrow = false;
    bool dtrRts = true;
    std::optional<long> count;  // none: until interrupted
    long intervalMs = kDefaultIntervalMs;
};

bool SameName(const std::string& a, const char* b) {
    const std::string other(b);
    // The sizes are compared first because std::equal is given only the start of the second string
    // and would read past a shorter one.
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, which a plain char can
               // hold for non-ASCII bytes, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string BandNames(const dp::BandTable& table) {
    std::string names;
    for (const dp::Band& band : table.bands)
        names += (names.empty() ? "\"" : ", \"") + std::string(band.name) + "\"";
    return names;
}

// Takes plain digits only, so a sign, a space or a decimal point is refused. On a number below
// `lowest` it returns false with `value` already changed, so callers use it only after true.
bool ParseNumber(const std::string& text, long lowest, long& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return std::isdigit((unsigned char)c); }))
        return false;
    // Nine digits reach at most 999999999, which fits even a 32-bit long, so stol cannot throw.
    if (text.size() > 9) return false;
    value = std::stol(text);
    return value >= lowest;
}

bool ParseMeasureArgs(const Args& args, MeasureOptions& options, std::string& error) {
    ParsedArgs parsed;
    if (!ParseArgs(args, {"port", "band", "point", "count", "interval"}, parsed, error,
                   {"sql", "rssi", "narrow", "no-dtr"}))
        return false;
    if (parsed.positional.size() > 1) {
        error = "measure takes at most one FILE.dat";
        return false;
    }
    if (!parsed.positional.empty()) options.file = parsed.positional.front();
    // The flags are equal when both or neither were given, and both cases are refused.
    if (parsed.Flag("sql") == parsed.Flag("rssi")) {
        error = "measure needs --sql or --rssi";
        return false;
    }
    options.table = parsed.Flag("sql") ? dp::TableId::Sql : dp::TableId::Rssi;
    // The table has to be known before the band and the point, since the valid names and point
    // counts come from it.
    const dp::BandTable& table = dp::CalibTable(options.table);
    options.port = parsed.Option("port").value_or("");
    if (options.port.empty()) {
        error = "measure needs --port DEV";
        return false;
    }
    const std::string band = parsed.Option("band").value_or("");
    for (std::size_t i = 0; i < table.bands.size(); ++i)
        if (SameName(band, table.bands[i].name)) options.band = static_cast<int>(i);
    if (options.band < 0) {
        error =
            (band.empty() ? std::string("measure needs --band NAME") : "no band \"" + band + "\"") +
            " (one of " + BandNames(table) + ")";
        return false;
    }
    const int points = table.counts[options.band];
    long number = 0;
    if (const auto point = parsed.Option("point")) {
        // The upper limit depends on the band: with 5 points, 6 passes ParseNumber and is refused
        // by the second test.
        if (!ParseNumber(*point, 1, number) || number > points) {
            error = "--point " + *point + ": band " + table.bands[options.band].name + " has " +
                    std::to_string(points) + (points == 1 ? " point" : " points");
            return false;
        }
        options.point = static_cast<int>(number);
    }
    options.narrow = parsed.Flag("narrow");
    if (options.narrow && options.table != dp::TableId::Sql) {
        error = "--narrow is for --sql (the RSSI table has no bandwidth)";
        return false;
    }
    if (const auto count = parsed.Option("count")) {
        if (!ParseNumber(*count, 1, number)) {
            error = "--count " + *count + ": expected a number of readings, at least 1";
            return false;
        }
        options.count = number;
    } else if (JsonMode()) {
        error = "measure --json needs --count N (one result, so the readings must end)";
        return false;
    }
    if (const auto interval = parsed.Option("interval")) {
        // 0 is allowed and means no pause between readings.
        if (!ParseNumber(*interval, 0, number)) {
            error = "--interval " + *interval + ": expected milliseconds";
            return false;
        }
        options.intervalMs = number;
    }
    options.dtrRts = !parsed.Flag("no-dtr");
    return true;
}

// The start records of Auto: frequency; then side, bandwidth (SQL only) and test start. The
// pages send the three without checks between them; here readings are printed as the point's,
// so a record the radio did not take ends the run before the test start, naming the record.
bool StartMeasuring(RadioSession& session, const MeasureOptions& options, std::uint16_t offset) {
    dp::Radio& radio = session.Radio();
    // Each record is sent only if the one before it was taken, so a failure leaves LastFailure
    // describing the record that stopped the start.
    if (dp::SendFreqRecord(radio, dp::kModeSqlRssi, offset) != dp::kLinkOk) return false;
    if (dp::SendSideRecord(radio, dp::kModeSqlRssi, dp::IsRightSideBand(options.band) ? 1 : 0) !=
        dp::kLinkOk)
        return false;
    // The RSSI table has no bandwidth, so this record is skipped for it.
    if (options.table == dp::TableId::Sql &&
        dp::SendBandwidthRecord(radio, dp::kModeSqlRssi,
                                options.narrow ? kNarrowBandwidth : kWideBandwidth) != dp::kLinkOk)
        return false;
    return dp::SendTestRecord(radio, dp::kModeSqlRssi, dp::kTestStart) == dp::kLinkOk;
}

std::string StartFailure(RadioSession& session) {
    const dp::LinkState& link = session.Link();
    std::string line = "could not start the Sql/Rssi test mode: ";
    line += dp::LinkStatusText(link.LinkStatus);
    if (link.LastFailure.Failed()) line += " at " + dp::DescribeLinkFailure(link.LastFailure);
    // Does nothing when no exchange failed. It runs before the mode is ended, so that a later link
    // failure cannot take this one's place.
    RecordLinkFailure(link.LastFailure);
    return line;
}

}  // namespace

int RunMeasure(const Args& args) {
    MeasureOptions options;
    std::string error;
    if (!ParseMeasureArgs(args, options, error)) return Fail(error);
    const dp::BandTable& table = dp::CalibTable(options.table);
    // Points lie four apart from the band's base: point 1 is at the base itself, point 3 at base +
    // 8.
    const auto offset =
        static_cast<std::uint16_t>(table.freqBases[options.band] + 4 * (options.point - 1));
    const std::uint8_t pollSub =
        options.table == dp::TableId::Sql ? dp::kSubSqlReading : dp::kSubRssiReading;

    Json& result = Result();
    result["port"] = options.port;
    result["table"] = dp::TableName(options.table);
    result["band"] = table.bands[options.band].name;
    result["point"] = options.point;
    if (options.table == dp::TableId::Sql) result["bandwidth"] = options.narrow ? "N" : "W";
    // Set before the steps that can fail, so that a run which stops early still reports an empty
    // list and a mode that was not ended.
    result["readings"] = Json::array();
    result["mode_ended"] = false;

    dp::CalibData frequencies;
    if (options.file) {
        dp::ParamFileContents contents;
        if (const dp::FileResult read = LoadParamFile(*options.file, contents); !read.ok)
            return Fail(read.message);
        // Only the frequencies are taken from the file; the rest of its contents is dropped.
        frequencies.FreqBlock = contents.freqBlock;
        result["file"] = *options.file;
    } else if (const dp::FileResult loaded = LoadDefault(frequencies, std::nullopt); !loaded.ok) {
        return Fail(loaded.message);
    }
    result["frequency"] = FreqText(frequencies.FreqBlock, offset);

    std::shared_ptr<dp::SerialPort> port;
    if (!OpenCommandPort(options.port, options.dtrRts, port, error)) return Fail(error);
    RadioSession session(port, options.port);
    // The offset sent by StartMeasuring refers to this block, so the block has to be in place
    // before the start.
    session.Data().FreqBlock = frequencies.FreqBlock;
    int status = kExitOk;
    // Declared outside the block because it is read after the release guard is gone.
    std::optional<std::string> unended;
    {
        // Whatever ends the run from here (a signal included), the mode is ended first.
        RadioReleaseGuard release(session.Link());
        std::cout << "Measuring " << dp::TableName(options.table) << " at "
                  << table.bands[options.band].name << " point " << options.point << " ("
                  << FreqText(frequencies.FreqBlock, offset) << ")"
                  << (options.table == dp::TableId::Sql ? (options.narrow ? ", N" : ", W") : "")
                  << " on " << options.port << '\n';
        std::cout.flush();
        if (!StartMeasuring(session, options, offset)) {
            status = Fail(StartFailure(session));
        } else {
            long unanswered = 0;
            long shifted = 0;
            // Without a count the first test is true and the empty optional is not read, so the
            // loop has no end of its own.
            for (long n = 0; !options.count || n < *options.count; ++n) {
                // The pause comes between readings: three readings at 1000 ms sleep twice. The
                // time a query takes is added to it.
                if (n > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(options.intervalMs));
                const std::optional<dp::MeasurementReply> reply =
                    session.Measure(dp::kModeSqlRssi, pollSub);
                // A missing reply goes into exactly one of the two counters. LastMeasureShifted
                // speaks of the latest query, so it has to be asked before the next one.
                if (!reply) ++(session.LastMeasureShifted() ? shifted : unanswered);
                std::cout << ReadingText(reply, session.LastMeasureShifted()) << '\n';
                std::cout.flush();
                // A missing reply is added as well, so the list has one entry per query and its
                // positions match the printed lines.
                result["readings"].push_back(ReadingJson(reply));
            }
            // The loop ends by itself only when a count was given, so reading the count here is
            // valid. Queries without an answer take precedence: with 2 unanswered and 1 shifted
            // out of 10, the message is about the 2 of 10. One lost reading is enough to fail the
            // run.
            if (unanswered > 0)
                status = Fail(std::to_string(unanswered) + " of " + std::to_string(*options.count) +
                              " measurement queries got no answer");
            else if (shifted > 0)
                status = Fail(std::to_string(shifted) + " of " + std::to_string(*options.count) +
                              " measurement answers were shifted by stray bytes on the line, " +
                              "three times each");
        }
        // Called here rather than left to the guard, because its return value says why the mode
        // could not be ended. A failed start comes through here too, since the radio may have
        // taken some of the records.
        unended = release.EndModes();
    }
    result["mode_ended"] = !unended.has_value();
    if (unended) {
        // The result keeps its first failure and first error, so a failed start recorded earlier
        // still stands, and "mode_ended" shows this second problem.
        RecordLinkFailure(session.Link().LastFailure);
        return Fail(*unended);
    }
    std::cout << "Mode ended\n";
    // Can still be a failure from the start or the readings, although the mode was ended properly.
    return status;
}

}  // namespace dpcli
