// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli: the calibration data and the radio link for scripts and production lines.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/JsonResult.h"
#include "cli/SignalWatch.h"
#include "cli/TraceOption.h"
#include "res/Version.h"

namespace {

// Finds the subcommand named on the command line and runs it inside one frame of shared options,
// error handling and exit status. The table of these entries drives both the dispatch in main and
// the help text, so the two cannot name different commands. main takes --json and --trace out of
// the arguments before the handler sees them, which leaves each handler to parse only its own
// options. The handler's status, or the failure made from an exception, then passes through the
// signal and result functions before it becomes the exit status. A command that opens a port must
// also be in kPortCommands, or main refuses --trace for it.
struct Subcommand {
    // Compared whole and with case against the first argument that is not --json, so each name may
    // appear only once: the first match wins.
    const char* name;
    // Starts with the command's own name, because the help prints nothing but an indent or the
    // program name in front of it.
    const char* usage;
    // Printed as it stands. Only its first line is indented by the printing code, so each further
    // line has to carry its own leading spaces after the line break.
    const char* help;
    // Gets the arguments without the command name, --json and, for port commands, --trace FILE.
    // The number it returns is the exit status before a caught signal is taken into account. It
    // may throw: main turns a std::exception into a failure.
    int (*run)(const dpcli::Args&);
};

// One line per subcommand; adding a subcommand is a line here and a declaration in Commands.h.
constexpr Subcommand kSubcommands[]{
    {"info", "info FILE.dat", "signature, length and a summary of every table", dpcli::RunInfo},
    {"export", "export FILE.dat OUT.txt [--default DEFAULT.dat] [--force]",
     "open FILE.dat as the window does and write the text export (--force: also over another\n"
     "      parameter file; never over FILE.dat itself)",
     dpcli::RunExport},
    {"validate", "validate FILE.dat [--default DEFAULT.dat] [--out OUT.dat]",
     "repair out-of-range fields from the default set, list them, save the result",
     dpcli::RunValidate},
    {"diff", "diff A.dat B.dat",
     "list every field and frequency point that differs (exit 1), nothing when equal",
     dpcli::RunDiff},
    {"csv", "csv FILE.dat [--table NAME] [--default DEFAULT.dat] [--force] [OUT.csv]",
     "every table (or one) as CSV, a row per point and field: MHz, value, default, in range; "
     "standard output without OUT.csv",
     dpcli::RunCsv},
    {"send", "send --port DEV [--no-dtr] [--keep-mode] RECORD... | --script FILE|-",
     "send CMD:SUB:DATA records (hex) as one transaction, or one transaction per script line;\n"
     "      a test or PTT mode left on is ended at the end, unless --keep-mode (and all went "
     "well)",
     dpcli::RunSend},
    {"measure",
     "measure [FILE.dat] --port DEV --sql|--rssi --band NAME [--point N] [--narrow] [--count N] "
     "[--interval MS] [--no-dtr]",
     "key the Sql/Rssi test mode at the band's point N (frequency from FILE.dat, else "
     "Default.dat;\n      --narrow: the SQL table's N bandwidth) as Auto does, print a reading "
     "every MS ms (1000)\n      N times or until interrupted, then end the mode",
     dpcli::RunMeasure},
    {"release", "release --port DEV",
     "send the end record of every test mode (Tx Mod, Power, Analog Rx, Rx Tuning, Sql/Rssi) "
     "and say which\n      the radio acknowledged: for a radio left keyed by a program that "
     "could not end its mode",
     dpcli::RunRelease},
    {"ports", "ports [--probe]",
     "list the serial ports; with --probe, print the one where the radio answers (exit 1: none)",
     dpcli::RunPorts},
    {"read",
     "read [--port DEV]... [--all] --out FILE.dat|--out-dir DIR [--default DEFAULT.dat] "
     "[--backup-dir DIR] [--verify] [--serial SN] [--operator NAME] [--require-records]",
     "find the radio (or use DEV), read its calibration window, validate, save as FILE.dat and "
     "keep a backup of what was read (in DIR, default DATA/backups); --verify reads it twice;\n"
     "      --port more than once, or --all (every port where a radio answers), reads several "
     "radios at once, each into --out-dir as a file named after its port",
     dpcli::RunRead},
    {"write-power",
     "write-power FILE.dat [--port DEV]... [--all] [--default DEFAULT.dat] [--backup-dir DIR] "
     "[--no-backup] [--no-verify] [--serial SN] [--operator NAME] [--require-records]",
     "back up the radio's Power table, write FILE.dat's Power table to the radio, read it back "
     "and compare (exit 2 when the radio did not keep it);\n"
     "      --port more than once, or --all, writes several radios at once",
     dpcli::RunWritePower},
    {"align",
     "align power [FILE.dat] --port DEV --plan PLAN.json [--band NAME]... [--level NAME]... "
     "[--out OUT.dat] [--write [--write-flagged]] [--results RESULTS.csv] [--backup-dir DIR] "
     "[--serial SN] [--operator NAME] [--require-records]",
     "read the radio's Power table (with a backup), key each point and find every level with the "
     "plan's power meter,\n      starting from the radio's bytes or FILE's; --out saves the "
     "parameter file, --write writes the Power table\n      as write-power does (a flagged level "
     "keeps the radio's old byte unless --write-flagged), --results the "
     "rows as CSV;\n      the backups go into DIR as read's do; exit 1 when a level is flagged\n"
     "  align sql|rssi|rx-tuning|receiver [FILE.dat] --port DEV --plan PLAN.json [--band NAME]... "
     "[--field NAME]... [--out OUT.dat] [--write [--write-flagged]] [--results RESULTS.csv] "
     "[--backup-dir DIR] [--serial SN] [--operator NAME] [--require-records]\n"
     "      read the radio's window (with a backup) and find the SQL and RSSI thresholds (the "
     "median of the radio's\n      readings at the plan's generator levels) or the Rx Tuning "
     "values (the most SINAD on the plan's audio\n      analyzer); receiver runs Rx Tuning, then "
     "SQL, then RSSI; --write stores the tables as Store All does,\n      with a backup and a "
     "read-back; exit 1 when a value is flagged\n"
     "  align tx-mod|tone-mod|signal-mod|rx-test [FILE.dat] --port DEV --plan PLAN.json "
     "[--band NAME]... [--field NAME]... [--out OUT.dat] [--write] [--results RESULTS.csv] "
     "[--backup-dir DIR] [--serial SN] [--operator NAME] [--require-records]\n"
     "      read the radio's window (with a backup), key it as the page's test button does and "
     "find each level from the\n      plan's audio generator and deviation meter (Rx Test: the "
     "generator's FM and the AF level meter),\n      stepping the gain codes where a fine value "
     "runs out; --write stores only the fields found, with a\n      backup and a read-back; exit 1 "
     "when a value is flagged",
     dpcli::RunAlign},
    {"plan", "plan --template [--out PLAN.json] | plan --check PLAN.json [--limits LIMITS.json]",
     "write the plan to start from (every section, commented; to standard output without "
     "--out),\n      or check a plan without an instrument: every key, every instrument's URL "
     "(DEBUGPARAM_TEST_SET where\n      one has none), the keying limits against the settling "
     "and time-outs, and what each step will do\n      (bands, values, targets, expected time); "
     "--limits: the limits file too, each target against it;\n      exit 1 when a setting "
     "disagrees with another",
     dpcli::RunPlan},
    {"station",
     "station --port DEV --plan PLAN.json --limits LIMITS.json --serial SN [--operator NAME] "
     "[--steps power,tx-mod,tone-mod,signal-mod,rx-tuning,sql,rssi,rx-test] [--band NAME]... "
     "[--report-dir DIR] [--no-write] [--backup-dir DIR] [--require-records]",
     "read the radio (with a backup), align each step on the result of the one before, write "
     "them all behind one\n      backup and read-back (values not found keep the radio's; not with "
     "--no-write), verify every value against\n      the limits and judge: a report SN-TIME.html "
     "and .pdf in DIR (DATA/reports) and one record;\n      exit 0 PASS, 1 FAIL, 2 when the run "
     "could not finish",
     dpcli::RunStation},
    {"scpi", "scpi [URL] COMMAND... [--timeout MS] [--expect-idn TEXT]",
     "send each SCPI command to the instrument in turn, print the reply of each query (a "
     "command ending in ?);\n      URL: tcp://HOST[:PORT], vxi11://HOST[/DEVICE], "
     "usbtmc:///dev/usbtmcN, serial:///dev/ttyX?baud=N; without it, DEBUGPARAM_TEST_SET;\n"
     "      --expect-idn: refuse an instrument whose *IDN? reply lacks TEXT (also for meter and "
     "generator)",
     dpcli::RunScpi},
    {"meter", "meter [URL] [--frequency MHZ] [--count N] [--interval MS] [--loss DB]",
     "read the power meter N times (1), every MS ms (1000), with the sensor corrected for MHZ "
     "and\n      the cable loss DB added",
     dpcli::RunMeter},
    {"generator",
     "generator [URL] --frequency MHZ --level DBM [--on|--off] [--max DBM] [--loss DB]",
     "set the signal generator (the level at the radio: DB of cable loss added; above --max,\n"
     "      -10 dBm unless given, refused); on a failure or a signal the output is switched off",
     dpcli::RunGenerator},
    {"records",
     "records [--serial SN] [--station NAME] [--since DATE] [--command NAME] [--csv|--json] | "
     "records "
     "show ID [--before|--after --out FILE.dat [--default DEFAULT.dat]] | records stats --table "
     "NAME [--band NAME] [--since DATE] [--station NAME] | records yield [--since DATE] "
     "[--until DATE] [--station NAME] [--by day|station] | records capability --limits "
     "LIMITS.json [--table NAME] [--band NAME] [--since DATE] [--until DATE] [--station NAME] "
     "[--last N] | records sync",
     "the records of radio operations, newest first; one record and its set before or after as "
     "a parameter file;\n      per point and field, the values written across radios; the "
     "first-pass and final yield of the station runs;\n      each characteristic's Cp and Cpk "
     "over the radios' last station runs; sync sends the records the shared\n      server and "
     "the summaries the MQTT broker (DEBUGPARAM_MQTT) missed.\n      read, write-power and "
     "align take --serial SN (recorded with the radio) and --require-records (no radio work\n"
     "      without a record)",
     dpcli::RunRecords},
};

// The subcommands that talk to a port, and so take --trace FILE.
constexpr std::string_view kPortCommands[]{"send",        "measure", "ports",  "read",
                                           "write-power", "align",   "scpi",   "meter",
                                           "generator",   "release", "station"};

bool TalksToPort(const std::string& name) {
    // An exact search through a short list. Instruments count as ports too, so "scpi" gives true,
    // while "diff", which only reads files, gives false. main uses the answer both ways: to take
    // --trace out, and to refuse it.
    return std::find(std::begin(kPortCommands), std::end(kPortCommands), name) !=
           std::end(kPortCommands);
}

void PrintHelp() {
    // Goes to standard output, since help that was asked for is the result of the run and not an
    // error. A missing or unknown command gets a short failure message instead, which points to
    // --help.
    std::cout << "usage: debugparam-cli COMMAND [ARGS]\n"
                 "       debugparam-cli --help | --version\n\ncommands:\n";
    // Commands are listed in table order, so moving an entry in kSubcommands moves it in the help
    // as well.
    for (const Subcommand& sub : kSubcommands) {
        std::cout << "  " << sub.usage << "\n      " << sub.help << '\n';
    }
    // Fixed text, not built from the table: a change to the exit statuses, the search for
    // Default.dat or a shared option has to be made here by hand.
    std::cout
        << "\nWithout --default, the program's Default.dat is the default set: beside the\n"
           "program, or for an installed program $XDG_DATA_HOME/debugparam/Default.dat\n"
           "when the user has put one there, else ../share/debugparam/Default.dat.\n"
           "Points are counted from 1. Exit status: 0 done, 1 files differ (diff) or a level\n"
           "is flagged (align), 2 failure;\n"
           "for several radios the worst of theirs.\n"
           "send, measure, ports, read, write-power, align and station take --trace FILE: one "
           "line\n"
           "per frame sent or received, with its time, port, bytes and meaning, appended\n"
           "to FILE; scpi, meter and generator (and align) trace each instrument line the\n"
           "same way.\n"
           "Every command takes --json: its result as one JSON object on standard output,\n"
           "its text reports and progress on standard error (keys: debugparam-cli(1)).\n";
}

// The test main uses to look past --json. In "--json ports --probe" the first argument that passes
// is "ports", which becomes the command. Only this exact spelling is skipped.
bool NotJson(const std::string& arg) { return arg != "--json"; }

// Asked about the word in the command's place and about the first argument after a command. The
// bare word counts too, so "info help" prints the usage of info; a file of that name has to be
// given as "./help".
bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

}  // namespace

int main(int argc, char** argv) {
    // Installed before anything else, so the watch is already in place when a command opens a port
    // or keys the radio.
    dpcli::InstallSignalWatch();
    // Leaves out argv[0], the program's own name. The list is a copy, so options can be taken out
    // of it as they are dealt with.
    dpcli::Args args(argv + 1, argv + argc);
    // --json is the run's, not the command's: it may come before the command too.
    const auto named = std::find_if(args.begin(), args.end(), NotJson);
    if (named == args.end()) {
        // With --json even a run without a command ends in its one object.
        dpcli::TakeJsonOption("", args);
        return dpcli::FinishResult(dpcli::Fail("no command given (see debugparam-cli --help)"));
    }
    // Copied before the erase, which moves the later arguments down and leaves the iterator
    // unusable. Only the command goes: "--json read --all" leaves "--json" and "--all" for the
    // steps below.
    const std::string name = *named;
    args.erase(named);
    // Help and version are answered here with plain text and leave without FinishResult, before
    // any option is looked at or a port or trace file is opened.
    if (IsHelp(name)) {
        PrintHelp();
        return dpcli::kExitOk;
    }
    if (name == "--version") {
        std::cout << "debugparam-cli " << dp::kProgramVersion << '\n';
        return dpcli::kExitOk;
    }
    // Once a name matches, every path through the body returns, so the code after the loop runs
    // only for a name that is not in the table.
    for (const Subcommand& sub : kSubcommands) {
        if (name != sub.name) continue;
        // Looks only at the first argument other than --json. "read --json --help" prints the
        // usage, but in "read --all --help" the first one is --all, so the arguments go on to the
        // command. The test for the end comes first because a command may have no arguments, and
        // then there is nothing to dereference.
        if (const auto first = std::find_if(args.begin(), args.end(), NotJson);
            first != args.end() && IsHelp(*first)) {
            std::cout << "usage: debugparam-cli " << sub.usage << "\n  " << sub.help << '\n';
            return dpcli::kExitOk;
        }
        // Done before the --trace checks, so that a failure found there is already reported in the
        // form --json asks for.
        dpcli::TakeJsonOption(name, args);
        std::string error;
        // Refused by name here, so the message can say why the option does not fit this command
        // instead of leaving it to the command's own parser.
        if (!TalksToPort(name) && std::find(args.begin(), args.end(), "--trace") != args.end()) {
            return dpcli::FinishResult(
                dpcli::Fail(name + ": --trace is for the commands that talk to a port (send, "
                                   "ports, read, write-power)"));
        }
        // The order of the two tests matters: TakeTraceOption changes the arguments and opens the
        // file, so it is called for port commands only. It must run before the handler, because a
        // command's own option list need not know --trace; the one of station does not. A trace
        // file that cannot be opened therefore ends the run before the radio is touched.
        if (TalksToPort(name) && !dpcli::TakeTraceOption(name, args, error)) {
            return dpcli::FinishResult(dpcli::Fail(name + ": " + error));
        }
        // Caught so that the stack unwinds: a mode the command started is ended on the way out.
        int status = dpcli::kExitFailure;
        try {
            status = sub.run(args);
        } catch (const std::exception& exception) {
            // Catches what derives from std::exception. Anything else thrown would pass by, and
            // for an exception nobody catches C++ does not promise that the stack unwinds, so
            // handlers should throw standard exceptions only.
            status = dpcli::Fail(std::string("stopped: ") + exception.what());
        }
        // Waits until the handler has returned or thrown, when its trace lines have been tried. It
        // gives a warning only: the status is not changed by a trace that failed.
        dpcli::ReportTraceFailure();
        // From the inside out: the handler's status is first passed through InterruptedStatus, and
        // FinishResult works with what comes back. Swapping the two would finish the result with a
        // status that takes no account of a signal.
        const int finished = dpcli::FinishResult(dpcli::InterruptedStatus(status));
        // Stands after FinishResult because it may not return, and the result has to be finished
        // by then. The return below is reached only when this call comes back.
        dpcli::EndByCaughtSignal();
        return finished;
    }
    // With --json an unknown command still ends in its one object.
    dpcli::TakeJsonOption(name, args);
    // Also where a misplaced option ends up: in "--port DEV read" the first word is "--port", so
    // that is reported as the unknown command.
    return dpcli::FinishResult(
        dpcli::Fail("unknown command \"" + name + "\" (see debugparam-cli --help)"));
}
