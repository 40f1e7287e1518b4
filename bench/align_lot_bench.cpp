// SPDX-License-Identifier: GPL-3.0-or-later
// Alignment figures on a lot of alike units, side by side with and without the line's history:
// each radio of the lot (radiosim --lot L --seed k) is aligned twice from the same Default.dat,
// once with its searches starting as they do without records, once from the history of the
// radios aligned before it (the records of an SQLite store kept for the run). Per radio: meter
// readings per Power level at 0.1 dB (goal from the fifth radio on: at most 1.2) and SINAD
// readings per Rx Tuning point (goal: at most 6), each run's time. Then a whole radio of the lot
// at the radio's 9600 baud with the plan to start from (every table aligned and written), with
// and without history, and where its time goes (goal: under 6 minutes with history).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "align/PlanTemplate.h"
#include "align/PowerAlignment.h"
#include "align/ReceiverAlignment.h"
#include "align/StartHistory.h"
#include "bench/AlignBenchRig.h"
#include "ops/RadioCommands.h"
#include "ops/RecordRows.h"
#include "records/LineHistory.h"
#include "records/RecordStore.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Clock is steady_clock, so a change of the system's time during a run does not shift the figure.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kBaud = 9600;
// Serves the printed heading alone. The tolerance the runs work to is the "0.1" text that
// TemplateFor puts in the plan, so change the two together.
constexpr double kLotTolerance = 0.1;
// Short Rx Tuning settling for the lot's runs, so that they take minutes: the readings are the
// figure there. The whole radio runs with the plan's own.
constexpr int kLotTuningSettleMs = 10;
// A lot with fewer radios than this has nothing to average, and main then leaves the per-radio
// goals unjudged.
constexpr int kFromRadio = 5;  // the goals hold from this radio of the lot on

struct Options {
    int lot = 3;
    // With the default 6, the averages rest on two radios, the fifth and the sixth.
    int radios = 6;
    // Replaced as a whole by the first --band, not added to. They limit the lot's Power runs,
    // while the whole radio gets an empty selection.
    std::vector<std::string> bands{"150M", "450M"};
    bool whole = true;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: bench_align_lot [--lot N] [--radios N] [--band NAME]... [--no-whole]\n"
                 "Aligns the radios of one lot on radiosim's test set with and without the\n"
                 "line's history (Power: the bands given, default 150M and 450M; Rx Tuning: the\n"
                 "whole table), then one whole radio with the plan to start from at 9600 baud.\n");
}

// Lot 3, radio 2 gives "LOT3-2". Keep files the records under this name and HistoryOf puts the
// same one in its query, so both must get it from here.
std::string Serial(const Options& options, int radio) {
    return "LOT" + std::to_string(options.lot) + "-" + std::to_string(radio);
}

// The plan to start from, the test set's address put where it names none.
std::string TemplateFor(const std::string& url, bool lotRun) {
    std::string text(dp::PlanTemplateText());
    // The lot's runs change two settings by plain text search. The pattern must match the template
    // to the letter, spaces included; where it is not found, the template's own value stays and
    // nothing reports it. Just the first match is replaced.
    if (lotRun) {
        const auto set = [&](const std::string& from, const std::string& to) {
            const std::size_t at = text.find(from);
            if (at != std::string::npos) text.replace(at, from.size(), to);
        };
        set("\"tolerance_db\": 0.2", "\"tolerance_db\": 0.1");
        set("\"settle_ms\": 300", "\"settle_ms\": " + std::to_string(kLotTuningSettleMs));
    }
    // The last argument of 1 overwrites the variable. The rigs follow one another in this process
    // and pass in their own address, so without it a later plan would keep the address of an
    // earlier test set.
    setenv(dp::kTestSetVariable, url.c_str(), 1);
    return text;
}

// Builds the search starts for one table: the query's values are copied one by one into a
// StartHistory under band, point and field. With no values found the result stays empty, the same
// as a run without history.
dp::StartHistory HistoryOf(dp::RecordStore& store, dp::TableId table, const std::string& serial) {
    dp::StartHistory history;
    dp::HistoryQuery query;
    query.table = dp::TableName(table);
    query.serial = serial;
    for (const dp::HistoryValue& value : dp::LineHistory(store, query))
        history.Add(table, value.band, value.point, value.field, value.value);
    return history;
}

// Turns one finished run into a record of the store, one row per aligned value row, so that a
// later HistoryOf call can draw on it. The command text tells the Power record and the Rx Tuning
// record of one radio apart.
void Keep(dp::RecordStore& store, const std::string& serial, const char* command,
          const dp::AlignRun& run) {
    dp::Record record;
    record.uid = dp::NewRecordUid();
    record.timeUtc = dp::UtcNow();
    record.station = "bench";
    record.serial = serial;
    record.command = command;
    record.outcome = run.finished ? dp::kOutcomeDone : "align_failed";
    for (const dp::AlignRow& row : run.rows) record.rows.push_back(dp::RecordRow(row));
    store.Put(record);
}

// The results of one radio in one mode, Power and Rx Tuning together. The two readings figures
// stay apart because they have goals of their own, while time and flagged values are summed over
// both runs.
struct Figures {
    double powerPerLevel = 0;
    double tuningPerPoint = 0;
    double seconds = 0;
    int flagged = 0;
    std::string flags;  // " 2 step 1 weak"
};

// One radio of the lot, with the history given (empty: none).
bool AlignLotRadio(const fs::path& bin, const Options& options, int radio, dp::RecordStore* store,
                   Figures& figures) {
    // The radio's number is passed as the seed and the lot as an extra argument, so the calls with
    // and without a store work on the same simulated unit.
    dpbench::AlignBenchRig rig("bench_align_lot", bin, radio, kBaud,
                               [](const std::string& url) { return TemplateFor(url, true); },
                               {"--lot", std::to_string(options.lot)});
    if (!rig.Ready()) return false;
    const dp::Plan& plan = rig.plan;
    dp::BenchInstruments bench =
        dp::ConnectInstruments(plan.instruments, {.meter = true, .generator = true, .audio = true});
    dp::AlignProgress progress;
    dp::AlignStop stop;
    const std::string serial = Serial(options, radio);
    // Both histories are read before anything is aligned, so this radio's own results from this
    // call cannot be among them. A null store gives an empty history.
    const dp::StartHistory power =
        store ? HistoryOf(*store, dp::TableId::Power, serial) : dp::StartHistory{};
    const dp::StartHistory tuning =
        store ? HistoryOf(*store, dp::TableId::RxTuning, serial) : dp::StartHistory{};
    const dp::AlignRun powerRun =
        dp::AlignPower(rig.LinkedRadio(), *bench.meter, bench.generator.get(), *plan.power,
                       *plan.instruments.meter, {options.bands, {}}, power, progress, stop);
    const dp::AlignRun tuningRun =
        dp::AlignRxTuning(rig.LinkedRadio(), *bench.generator, *bench.audio, *plan.rxTuning,
                          *plan.instruments.generator, {}, tuning, progress, stop);
    // Checked after both runs, before anything is kept: one unfinished run drops the radio's
    // results altogether, and main ends the bench.
    for (const dp::AlignRun* run : {&powerRun, &tuningRun})
        if (!run->finished) {
            std::fprintf(stderr, "bench_align_lot: radio %d: %s\n", radio, run->failure.c_str());
            return false;
        }
    // Kept in the mode with history alone. The store thus gains two records per radio, and radio 5
    // starts with those of radios 1 to 4 in it.
    if (store) {
        Keep(*store, serial, "align power", powerRun);
        Keep(*store, serial, "align rx-tuning", tuningRun);
    }
    figures.powerPerLevel = powerRun.summary.ReadingsPerValue();
    figures.tuningPerPoint = tuningRun.summary.ReadingsPerValue();
    // The counts are milliseconds: 60000 for Power and 30000 for Rx Tuning give 90.0 s.
    figures.seconds =
        (powerRun.summary.duration.count() + tuningRun.summary.duration.count()) / 1000.0;
    figures.flagged = powerRun.summary.flagged + tuningRun.summary.flagged;
    // The two runs' flags are appended one after the other, not merged, so a flag raised in both
    // tables shows up twice. The leading space lets main print the text straight after a label.
    for (const dp::AlignRun* run : {&powerRun, &tuningRun})
        for (const auto& [flag, count] : run->summary.flags)
            figures.flags += " " + std::to_string(count) + " " + flag;
    return true;
}

// Ties a run to its printed label, so that the failure check and the table of times can go through
// the runs in one loop.
struct TableTime {
    const char* table;
    dp::AlignRun run;
};

// A whole radio with the plan to start from: every table aligned, then written; prints each
// table's time and where it went, and returns the whole time in seconds (negative: failed).
double WholeRadio(const fs::path& bin, const Options& options, dp::RecordStore* store) {
    // One past the lot's last radio, 7 by default, so the store holds no records of this unit. Its
    // own runs are not kept either.
    const int radio = options.radios + 1;
    dpbench::AlignBenchRig rig("bench_align_lot", bin, radio, kBaud,
                               [](const std::string& url) { return TemplateFor(url, false); },
                               {"--lot", std::to_string(options.lot)});
    if (!rig.Ready()) return -1;
    const dp::Plan& plan = rig.plan;
    dp::BenchInstruments bench =
        dp::ConnectInstruments(plan.instruments, {.meter = true, .generator = true, .audio = true});
    dp::AlignProgress progress;
    dp::AlignStop stop;
    const std::string serial = Serial(options, radio);
    const auto historyOf = [&](dp::TableId table) {
        return store ? HistoryOf(*store, table, serial) : dp::StartHistory{};
    };
    // Starts once the rig is ready and the instruments are connected, so the simulator's start-up
    // is not counted as alignment time.
    const auto begin = Clock::now();
    dp::Radio& linked = rig.LinkedRadio();
    const dp::GeneratorPlan& generator = *plan.instruments.generator;
    std::vector<TableTime> tables;
    tables.push_back({"Power", dp::AlignPower(linked, *bench.meter, bench.generator.get(),
                                              *plan.power, *plan.instruments.meter, {},
                                              historyOf(dp::TableId::Power), progress, stop)});
    tables.push_back(
        {"Rx Tuning",
         dp::AlignRxTuning(linked, *bench.generator, *bench.audio, *plan.rxTuning, generator, {},
                           historyOf(dp::TableId::RxTuning), progress, stop)});
    // SQL and RSSI take no history, so these two calls are the same in both modes. A gain from
    // history can come from Power and Rx Tuning alone.
    tables.push_back({"SQL", dp::AlignThresholds(linked, *bench.generator, *plan.sql, generator, {},
                                                 progress, stop)});
    tables.push_back({"RSSI", dp::AlignThresholds(linked, *bench.generator, *plan.rssi, generator,
                                                  {}, progress, stop)});
    // Stands before the write, so the tables are written only when the four runs have finished.
    for (const TableTime& table : tables)
        if (!table.run.finished) {
            std::fprintf(stderr, "bench_align_lot: whole radio: %s: %s\n", table.table,
                         table.run.failure.c_str());
            return -1;
        }
    const auto writing = Clock::now();
    const dp::TableId written[]{dp::TableId::Power, dp::TableId::RxTuning, dp::TableId::Sql,
                                dp::TableId::Rssi};
    dp::CommandSafeguards safeguards;
    // Has the write read back, and the time of that is part of the printed write line and of the
    // total.
    safeguards.verify = true;
    const dp::CommandOutcome write =
        dp::WriteTablesCommand(linked, written, "before-write-bench", safeguards);
    if (!write) {
        std::fprintf(stderr, "bench_align_lot: whole radio: the write failed\n");
        return -1;
    }
    const double writeSeconds = SecondsSince(writing);
    // Spans the four runs, the check between and the write, so it can be somewhat more than the
    // sum of the lines printed below.
    const double seconds = SecondsSince(begin);
    std::printf("  whole radio %s history: %.1f s (%.1f min)\n", store ? "with" : "without",
                seconds, seconds / 60.0);
    for (const TableTime& table : tables) {
        const dp::AlignTimes& times = table.run.times;
        std::printf(
            "    %-9s %5.1f s: %3d values, %d flagged, %.2f readings each; settling %.1f s, "
            "readings %.1f s, instruments %.1f s, wire %.1f s\n",
            table.table, table.run.summary.duration.count() / 1000.0, table.run.summary.values,
            table.run.summary.flagged, table.run.summary.ReadingsPerValue(),
            times.settle.count() / 1000.0, times.reading.count() / 1000.0,
            times.meterSetup.count() / 1000.0, dpbench::WireMs(times, kBaud) / 1000.0);
    }
    std::printf("    write     %5.1f s: the four tables, backup and read-back\n", writeSeconds);
    return seconds;
}

}  // namespace

// Returns 0 when the goals are met, 1 when they are missed, and 2 for wrong arguments or a run
// that could not be measured.
int main(int argc, char** argv) {
    Options options;
    bool bandsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lot" && i + 1 < argc) {
            options.lot = std::atoi(argv[++i]);
        } else if (arg == "--radios" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and the lower bound turns that, or a
            // negative count, into one radio.
            options.radios = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--band" && i + 1 < argc) {
            // The first --band clears the defaults, later ones add to the list: "--band 150M"
            // alone aligns just 150M.
            if (!bandsGiven) options.bands.clear();
            bandsGiven = true;
            options.bands.push_back(argv[++i]);
        } else if (arg == "--no-whole") {
            options.whole = false;
        } else {
            // An option that lacks its value ends up here too, since its i + 1 < argc test fails.
            Usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    // Refuses a wrong band name before a simulator is started or a store is made.
    if (auto wrong = dp::CheckPowerSelection({options.bands, {}})) {
        std::fprintf(stderr, "bench_align_lot: %s\n", wrong->c_str());
        return 2;
    }
    const fs::path bin = dpbench::BinFolder();
    // Declared before the store, so it is destroyed after it: the database is closed by the time
    // the folder goes.
    dptest::TempDir folder("dp-bench-lot");
    try {
        dp::RecordStore store({dp::RecordsBackend::Sqlite, (folder / "records.sqlite").string()});
        std::printf("lot %d, Power bands", options.lot);
        for (const std::string& band : options.bands) std::printf(" %s", band.c_str());
        std::printf(" at %.1f dB, Rx Tuning at %d ms settling:\n", kLotTolerance,
                    kLotTuningSettleMs);
        std::printf(
            "  radio  without history: Power/level Rx Tuning/point time  |"
            "  with history: Power/level Rx Tuning/point time\n");
        double powerWith = 0, tuningWith = 0, powerWithout = 0, tuningWithout = 0;
        int counted = 0;
        // The order matters: radios run from 1 upward, so the history grows by one radio per round
        // and the rows show how the readings change with it.
        for (int radio = 1; radio <= options.radios; ++radio) {
            Figures without, with;
            // Stops at the first failure. A lot with a gap would give later radios less history
            // than their number suggests.
            if (!AlignLotRadio(bin, options, radio, nullptr, without) ||
                !AlignLotRadio(bin, options, radio, &store, with))
                return 2;
            // The text joined for the flags is a temporary that lives until the end of this whole
            // statement, so its c_str() stays valid during the printf. Moving it to a pointer set
            // beforehand would break that.
            std::printf("  %5d  %27.2f %15.2f %5.0f s |  %25.2f %15.2f %5.0f s%s\n", radio,
                        without.powerPerLevel, without.tuningPerPoint, without.seconds,
                        with.powerPerLevel, with.tuningPerPoint, with.seconds,
                        with.flagged + without.flagged > 0
                            ? ("  flagged:" + without.flags + " |" + with.flags).c_str()
                            : "");
            if (radio >= kFromRadio) {
                powerWith += with.powerPerLevel;
                tuningWith += with.tuningPerPoint;
                powerWithout += without.powerPerLevel;
                tuningWithout += without.tuningPerPoint;
                ++counted;
            }
        }
        bool goalsMet = true;
        // Guards the divisions: with --radios 4 nothing was counted, and goalsMet stays true from
        // above.
        if (counted > 0) {
            // The sums with history become means in place because the goals are judged on them.
            // Those without are just printed, and divided there.
            powerWith /= counted;
            tuningWith /= counted;
            std::printf(
                "  from radio %d on: Power %.2f readings per level with history (goal <= 1.2), "
                "%.2f without; Rx Tuning %.2f per point with (goal <= 6), %.2f without\n",
                kFromRadio, powerWith, powerWithout / counted, tuningWith, tuningWithout / counted);
            goalsMet = powerWith <= 1.2 && tuningWith <= 6.0;
        }
        if (options.whole) {
            const double without = WholeRadio(bin, options, nullptr);
            const double with = WholeRadio(bin, options, &store);
            // Must come before the goal test, as the -1 of a failed run would pass as under 360
            // seconds.
            if (without < 0 || with < 0) return 2;
            // 360 s are the six minutes. The time without history is there for comparison and has
            // no goal.
            goalsMet &= with < 360;
        }
        std::printf("lot alignment goals %s\n", goalsMet ? "met" : "NOT met");
        return goalsMet ? 0 : 1;
    } catch (const std::exception& failure) {
        // An exception from the store or from a run ends here and counts as not measured, not as a
        // missed goal.
        std::fprintf(stderr, "bench_align_lot: %s\n", failure.what());
        return 2;
    }
}
