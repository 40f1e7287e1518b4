// SPDX-License-Identifier: GPL-3.0-or-later
// station --port DEV --plan PLAN.json --limits LIMITS.json --serial SN [--operator NAME]
// [--steps power,...] [--band NAME]... [--report-dir DIR] [--no-write] [--backup-dir DIR]
// [--require-records]:
// one radio aligned step by step, written, verified against the limits and judged PASS or FAIL,
// with its report (HTML and PDF) and one record. Exit 0 PASS, 1 FAIL, 2 when the run could not
// finish.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "align/BenchInstruments.h"
#include "align/Limits.h"
#include "align/Plan.h"
#include "cli/AlignRun.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/TraceOption.h"
#include "data/Backup.h"
#include "ops/StationReport.h"
#include "ops/StationRun.h"
#include "ops/StationSteps.h"
#include "records/RecordStore.h"
#include "res/Version.h"
#if DP_WITH_REPORT
#include "report/StationReportDocument.h"
#endif

namespace dpcli {
namespace {

// Takes a station run from its arguments to an exit status. ParseStationArgs turns the command
// line into StationOptions; RunStation then loads the plan and limits, chooses the steps and tries
// the report folder before it connects the instruments and, last, opens the radio. The alignment
// and verification happen in dp::RunStation, which reports through ConsoleStationProgress while it
// works and hands back one result. That result then feeds the record, the JSON object, the report
// and the console lists, in that order. Until dp::RunStation is called a problem returns at once;
// after it, problems are held back until the session has been finished.
constexpr const char* kReportFolderName = "reports";

struct StationOptions {
    AlignOptions common;
    std::string limits;
    std::vector<std::string> steps;
    std::vector<std::string> bands;
    std::optional<std::string> reportDir;
    bool write = true;
};

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    // The added comma closes the last part, so nothing is left to flush after the loop. Empty
    // parts are dropped and spaces are kept: "power,,sql" gives "power" and "sql", and "," alone
    // gives an empty list.
    for (const char c : text + ",") {
        if (c != ',') {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    return parts;
}

// On false, `error` holds the message and `options` may be half filled, so the caller must not use
// it. Step and band names are only collected here; dp::ChooseStationSteps checks them later, when
// the plan is known.
bool ParseStationArgs(const Args& args, StationOptions& options, std::string& error) {
    ParsedArgs parsed;
    if (!ParseArgs(args,
                   WithRecordOptions(
                       {"port", "plan", "limits", "steps", "band", "report-dir", "backup-dir"}),
                   parsed, error, {"no-write", "require-records"}, {"band"}))
        return false;
    if (!parsed.positional.empty()) {
        error = "station takes no FILE: it reads the radio";
        return false;
    }
    // Must run before the check for missing options below, which reads the serial number this call
    // puts into the record options.
    if (auto wrong = ChooseRecordOptions(parsed, false, options.common.record)) {
        error = "station: " + *wrong;
        return false;
    }
    // An absent option and an empty one both become "", so one test for empty strings refuses
    // either.
    options.common.port = parsed.Option("port").value_or("");
    options.common.plan = parsed.Option("plan").value_or("");
    options.limits = parsed.Option("limits").value_or("");
    if (options.common.port.empty() || options.common.plan.empty() || options.limits.empty() ||
        options.common.record.serial.empty()) {
        error = "station needs --port DEV, --plan PLAN.json, --limits LIMITS.json and --serial SN";
        return false;
    }
    options.common.backupDir = parsed.Option("backup-dir");
    if (auto steps = parsed.Option("steps")) {
        options.steps = SplitCommas(*steps);
        // An empty list is also what a run without --steps passes on, so a --steps holding nothing
        // but commas has to be refused here or it could not be told from no option at all.
        if (options.steps.empty()) {
            error = "station: --steps needs at least one step";
            return false;
        }
    }
    // --band may be given several times, so the values are gathered from the whole option list, in
    // the order it holds them.
    for (const auto& [name, value] : parsed.options)
        if (name == "band") options.bands.push_back(value);
    options.reportDir = parsed.Option("report-dir");
    options.write = !parsed.Flag("no-write");
    return true;
}

std::string Number(double value, int decimals) {
    char text[64];
    // Always prints the decimals asked for: Number(2.5, 3) gives "2.500". snprintf never writes
    // past the buffer; a text longer than 63 characters is cut.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The bytes a table's values take: one for Power's levels, two for the others.
int ValueBytes(const std::string& table) {
    // Rows carry their table as a name, not as an id, so the comparison is by text. A name other
    // than Power's falls to two bytes.
    return table == dp::TableName(dp::TableId::Power) ? 1 : 2;
}

// One line per part and per value verified, on standard output (standard error with --json).
class ConsoleStationProgress : public dp::StationProgress {
public:
    void PartStarted(const std::string& phase, const std::string& step, int index,
                     int count) override {
        // Kept because Reading is not told which phase it belongs to. The index counts from 0 and
        // is printed from 1: index 0 of 8 reads "Part 1 of 8".
        phase_ = phase;
        WriteLine(std::cout, "Part " + std::to_string(index + 1) + " of " + std::to_string(count) +
                                 ": " + phase + (step.empty() ? "" : " " + step));
    }
    void ValueFound(const dp::AlignRow& row) override {
        WriteLine(std::cout, "  " + row.table + " " + row.band + " point " +
                                 std::to_string(row.point) + " " + row.field + ": " +
                                 Hex(row.oldValue, ValueBytes(row.table)) + " -> " +
                                 Hex(row.newValue, ValueBytes(row.table)) +
                                 (row.Flagged() ? ", flagged " + row.flag : ""));
    }
    void Reading(const dp::AlignPoint& point, const std::string& field, double, std::uint32_t,
                 double reading) override {
        // Readings outside the verify phase are dropped, so the console does not fill with the
        // intermediate ones. This relies on PartStarted having been called with exactly "verify"
        // first.
        if (phase_ != "verify") return;
        WriteLine(std::cout, "  " + point.table + " " + point.band + " point " +
                                 std::to_string(point.point) + " " + field + ": " +
                                 Number(reading, 3));
    }
    void Resting(std::chrono::milliseconds rest) override {
        // Dividing by 1000.0 keeps the fraction: 1500 ms prints as 1.5 s, where an integer
        // division would give 1.
        WriteLine(std::cout, "  resting " + Number(rest.count() / 1000.0, 1) + " s");
    }

private:
    std::string phase_;
};

#if DP_WITH_REPORT
// Lets RunStation refuse a build without reports in ordinary code, before an instrument or the
// radio is touched.
constexpr bool kReportsBuilt = true;
#else
constexpr bool kReportsBuilt = false;
#endif

// The report's HTML and PDF, laid out by Qt on the offscreen platform; the error naming the file
// that could not be written.
std::optional<std::string> WriteReport(const dp::StationReport& report,
                                       const std::filesystem::path& html,
                                       const std::filesystem::path& pdf) {
#if DP_WITH_REPORT
    // Not used by name, but it has to exist for as long as the report is being written.
    const dp::ReportApplication application;
    return dp::WriteStationReport(report, html, pdf);
#else
    (void)report;
    (void)pdf;
    return html.string() + ": this debugparam-cli is built without Qt and makes no reports";
#endif
}

Json OptionalNumber(const std::optional<double>& value) {
    // A missing value becomes null, not 0, so a reader of the JSON can tell "not measured" or "no
    // limit" from a real zero.
    return value ? Json(*value) : Json(nullptr);
}

// Every value aligned: old and new as stored, what the alignment measured at it.
Json AlignJson(const std::vector<dp::AlignRow>& rows) {
    Json list = Json::array();
    for (const dp::AlignRow& row : rows) {
        const int width = ValueBytes(row.table);
        Json item;
        item["table"] = row.table;
        item["band"] = row.band;
        item["point"] = row.point;
        item["mhz"] = row.mhz;
        item["field"] = row.field;
        item["old"] = Hex(row.oldValue, width);
        item["new"] = Hex(row.newValue, width);
        item["measured"] = OptionalNumber(row.measured);
        item["flag"] = row.flag;
        list.push_back(item);
    }
    return list;
}

Json VerifyJson(const std::vector<dp::VerifyRow>& rows) {
    Json list = Json::array();
    for (const dp::VerifyRow& row : rows) {
        Json item;
        item["table"] = row.table;
        item["band"] = row.band;
        item["point"] = row.point;
        item["mhz"] = row.mhz;
        item["field"] = row.field;
        // "stored" is the raw table value and "value" the measurement taken with it; the row's own
        // member called value goes under "stored".
        item["stored"] = Hex(row.value, ValueBytes(row.table));
        item["value"] = OptionalNumber(row.measured);
        item["unit"] = row.unit;
        item["min"] = OptionalNumber(row.min);
        item["max"] = OptionalNumber(row.max);
        // Three states: true, false, and null for a row without a judgement. Null must not be read
        // as a failure.
        item["pass"] = row.pass ? Json(*row.pass) : Json(nullptr);
        list.push_back(item);
    }
    return list;
}

}  // namespace

int RunStation(const Args& args) {
    StationOptions options;
    std::string error;
    if (!ParseStationArgs(args, options, error)) return Fail(error);
    if (auto unavailable = RecordsUnavailable(options.common.record)) return Fail(*unavailable);
    Json& result = Result();
    // The verdict and report keys are set to null now, so a run that stops early still has them in
    // its result; they are replaced further down once there is something to put in.
    result["port"] = options.common.port;
    result["serial"] = options.common.record.serial;
    result["verdict"] = nullptr;
    result["report_html"] = nullptr;
    result["report_pdf"] = nullptr;

    // Everything that can be checked is checked before anything is sent.
    dp::Plan plan;
    if (!dp::LoadPlan(options.common.plan, plan, error)) return Fail("station: " + error);
    auto readLimits = dp::ReadLimitsFile(options.limits);
    if (auto* wrong = std::get_if<std::string>(&readLimits)) return Fail("station: " + *wrong);
    // Refers into readLimits, and the request below points at the same object, so readLimits has
    // to live until the run and its report are done.
    const dp::Limits& limits = std::get<dp::Limits>(readLimits);
    result["limits_version"] = limits.version;
    result["limits_sha256"] = limits.sha256;
    std::vector<dp::StationStep> steps;
    if (auto wrong = dp::ChooseStationSteps(plan, options.steps, options.bands, steps))
        return Fail("station: " + *wrong);
    result["steps"] = Json::array();
    for (const dp::StationStep& step : steps) result["steps"].push_back(step.name);
    if (!kReportsBuilt)
        return Fail("station: this debugparam-cli is built without Qt and makes no reports");
    const std::filesystem::path reportDir = options.reportDir
                                                ? std::filesystem::path(*options.reportDir)
                                                : Folders().DataFolder / kReportFolderName;
    std::error_code made;
    // This overload reports through `made` instead of throwing, and `made` is not read: a folder
    // that cannot be used shows up in the output check that follows. That check tries a fixed file
    // name, because the final one needs the record's time.
    std::filesystem::create_directories(reportDir, made);
    if (auto unwritable = CheckOutputFile(reportDir / "station-report.html"))
        return Fail("station: " + *unwritable);

    AlignSession session("station", options.common);
    if (auto failed = session.LoadFiles()) return *failed;
    dp::BenchInstruments& bench = session.bench;
    try {
        // Only the roles the chosen steps need are connected. The assignment goes through a
        // reference, so the instruments belong to the session. It stands before session.Open,
        // which is what makes "nothing was keyed" true.
        bench = dp::ConnectInstruments(plan.instruments, dp::StationRoles(steps), RunTrace());
    } catch (const std::exception& failure) {
        return Fail(std::string("station: ") + failure.what() + "; nothing was keyed");
    }
    session.ShowInstruments();
    if (auto failed = session.Open(true)) return *failed;
    dp::Record& record = session.RecordData();
    // Without a records database the report still names its time and program.
    if (record.timeUtc.empty()) record.timeUtc = dp::UtcNow();
    if (record.programVersion.empty()) record.programVersion = dp::kProgramVersion;
    if (record.serial.empty()) record.serial = options.common.record.serial;
    session.UseLoaded();

    dp::StationRequest request;
    request.steps = steps;
    // Plan and limits are passed as pointers to locals of this function, which outlive the call.
    request.plan = &plan;
    request.limits = &limits;
    request.write = options.write;
    request.safeguards.backupFolder = options.common.backupDir
                                          ? std::filesystem::path(*options.common.backupDir)
                                          : dp::BackupFolder(Folders().DataFolder);
    ConsoleStationProgress progress;
    const dp::StationResult run =
        dp::RunStation(session.Radio(), bench, request, progress, session.stop);
    // Comes before the report and session.Finish, since both work from the record as completed
    // here.
    dp::FillStationRecord(run, limits, record);
    if (!run.readBackup.empty()) result["backup"] = run.readBackup.string();
    if (!run.writeBackup.empty()) result["write_backup"] = run.writeBackup.string();
    result["written_to_radio"] = run.written;
    result["outcome"] = dp::OutcomeName(run.outcome);
    result["align"] = AlignJson(run.alignRows);
    result["verify"] = VerifyJson(run.verifyRows);
    if (!run.verdict.empty()) result["verdict"] = run.verdict;

    // The report, for a run that could not finish too: it shows how far it went.
    const std::string name = dp::StationReportName(record.serial, record.timeUtc);
    const std::filesystem::path html = reportDir / (name + ".html");
    const std::filesystem::path pdf = reportDir / (name + ".pdf");
    const dp::StationReport report = dp::MakeStationReport(
        run, record, dp::DescribeFile(options.common.plan), limits, bench.Describe());
    // A failed report is remembered rather than returned, so that the session is still finished
    // with the run's own outcome and the flagged and failed values are still listed.
    const std::optional<std::string> notWritten = WriteReport(report, html, pdf);
    if (!notWritten) {
        result["report_html"] = html.string();
        result["report_pdf"] = pdf.string();
        std::cout << "Report " << html.string() << "\nReport " << pdf.string() << '\n';
    }
    session.Finish(run.outcome, run.failure);

    for (const dp::AlignRow* row : run.FlaggedRows())
        std::cout << "Flagged: " << row->table << " " << row->band << " point " << row->point << " "
                  << row->field << " (" << row->flag << ")\n";
    for (const dp::VerifyRow* row : run.FailedRows())
        std::cout << "Failed: " << row->table << " " << row->band << " point " << row->point << " "
                  << row->field << " "
                  << (row->measured ? Number(*row->measured, 3) + " " + row->unit : "not measured")
                  << " (min " << (row->min ? Number(*row->min, 3) : "none") << ", max "
                  << (row->max ? Number(*row->max, 3) : "none") << ")\n";
    // An unfinished run is reported ahead of a missing report. A missing report is a failure even
    // when the verdict is PASS; the verdict then stands in the JSON but is not printed.
    if (!run.Finished()) return Fail("station: " + run.failure);
    if (notWritten) return Fail("station: " + *notWritten);
    std::cout << "Verdict " << run.verdict << '\n';
    // Only a finished run with its report written gets here, so any verdict other than PASS means
    // the radio failed, not the run.
    return run.verdict == dp::kVerdictPass ? kExitOk : kExitDiffer;
}

}  // namespace dpcli
