// SPDX-License-Identifier: GPL-3.0-or-later
// plan --template [--out PLAN.json] | plan --check PLAN.json [--limits LIMITS.json]: the plan to
// start from, and what a plan will do (and whether its targets keep within the limits), checked
// before any instrument or radio is touched.
#include <fstream>
#include <iostream>
#include <variant>

#include "align/Plan.h"
#include "align/PlanCheck.h"
#include "align/PlanTemplate.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/JsonResult.h"

namespace dpcli {
namespace {

// Gives out a plan to start from, or loads a plan and reports what it would do. RunPlan makes sure
// that exactly one of the two is asked for. A check loads and reviews the plan, adds the
// comparison with the limits if a limits file is given, and only then prints, putting the same
// lines into the JSON result as it goes. Warnings do not cut the report short, but they make the
// exit status 1.
constexpr const char* kUsage =
    "usage: debugparam-cli plan --template [--out PLAN.json] | plan --check PLAN.json "
    "[--limits LIMITS.json]";

// Rounds to the nearest second before splitting into minutes, so 59600 ms gives "1 min 0 s" and
// never "60 s".
std::string Seconds(std::chrono::milliseconds duration) {
    const long seconds = static_cast<long>((duration.count() + 500) / 1000);
    return seconds >= 60
               ? std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s"
               : std::to_string(seconds) + " s";
}

int WriteTemplate(const std::optional<std::string>& out) {
    const std::string_view text = dp::PlanTemplateText();
    if (!out) {
        std::cout << text;
        return kExitOk;
    }
    if (auto refused = CheckOutputFile(*out)) return Fail(*refused);
    std::ofstream file(*out, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the test, because buffered text may fail to reach the file only at this point.
    // The test also catches a file that did not open.
    file.close();
    if (!file) return Fail("plan: cannot write " + *out);
    RecordWritten(*out);
    std::cout << "Plan to start from: " << *out << '\n';
    return kExitOk;
}

int Check(const std::string& path, const std::optional<std::string>& limitsFile) {
    Json& result = Result();
    result["plan"] = path;
    dp::Plan plan;
    std::string error;
    if (!dp::LoadPlan(path, plan, error)) return Fail("plan: " + error);
    dp::PlanReview review = dp::ReviewPlan(plan);
    if (limitsFile) {
        // Holds either the limits or the text of what is wrong with the file.
        std::variant<dp::Limits, std::string> limits = dp::ReadLimitsFile(*limitsFile);
        if (const std::string* wrong = std::get_if<std::string>(&limits))
            return Fail("plan: " + *wrong);
        const dp::Limits& read = std::get<dp::Limits>(limits);
        // Must come before the printing below, which shows whatever the review holds by then.
        dp::ReviewAgainstLimits(plan, read, review);
        result["limits"] = {
            {"file", *limitsFile}, {"version", read.version}, {"sha256", read.sha256}};
    }
    std::cout << path << ": every key is valid\n";
    if (limitsFile) std::cout << *limitsFile << ": every key is valid\n";
    // An ordered_json object keeps its members in a vector, so adding a key can move the others.
    // This reference, like those to the steps and warnings below, is used up before the next key
    // is added to the result.
    Json& instruments = result["instruments"] = Json::array();
    for (const std::string& line : review.instruments) {
        std::cout << "  " << line << '\n';
        instruments.push_back(line);
    }
    Json& steps = result["steps"] = Json::array();
    for (const dp::PlanStep& step : review.steps) {
        std::cout << step.section;
        // A step without an expected time prints none, while the JSON still gets its expected_ms.
        if (step.expected.count() > 0) std::cout << " (about " << Seconds(step.expected) << ")";
        std::cout << ":\n";
        Json lines = Json::array();
        for (const std::string& line : step.lines) {
            std::cout << "  " << line << '\n';
            lines.push_back(line);
        }
        steps.push_back(
            {{"section", step.section}, {"lines", lines}, {"expected_ms", step.expected.count()}});
    }
    std::cout << "Expected time without history: about " << Seconds(review.Expected()) << '\n';
    result["expected_ms"] = review.Expected().count();
    Json& warnings = result["warnings"] = Json::array();
    for (const std::string& warning : review.warnings) {
        std::cout << "Warning: " << warning << '\n';
        warnings.push_back(warning);
    }
    return review.warnings.empty() ? kExitOk : kExitDiffer;
}

}  // namespace

int RunPlan(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"out", "check", "limits"}, parsed, error, {"template"}))
        return Fail(error);
    const bool makeTemplate = parsed.Flag("template");
    const std::optional<std::string> check = parsed.Option("check");
    // The equality holds when both modes are given or neither is, and both cases are refused.
    // --out goes only with --template, and --limits only with --check.
    if (!parsed.positional.empty() || makeTemplate == check.has_value() ||
        (check && parsed.Option("out")) || (makeTemplate && parsed.Option("limits")))
        return Fail(kUsage);
    // The test above guarantees that check holds a path whenever no template is asked for.
    return makeTemplate ? WriteTemplate(parsed.Option("out"))
                        : Check(*check, parsed.Option("limits"));
}

}  // namespace dpcli
