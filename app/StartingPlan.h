// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan a dialog that runs a plan (the Align dialogs, Station > Run...) starts with: the last
// one used, else the example plan, and the note that says which it is.
#include <QString>
#include <filesystem>
#include <optional>

namespace dp {

// Where the plan a dialog shows came from: chosen with Browse..., the last one used (Program.ini)
// or, when none was used yet, the example plan.
enum class PlanOrigin { Chosen, Last, Example };
QString PlanOriginText(PlanOrigin origin);
// The example plan: the package's, else the built-in text written once into `dataFolder`
// (plan-example.json), so that it can be opened, copied and changed; nullopt when neither is
// there nor can be written.
std::optional<std::filesystem::path> ExamplePlanFile(const std::filesystem::path& dataFolder);

struct StartingPlan {
    std::filesystem::path file;
    PlanOrigin origin;
};
// `remembered` (the last plan used, as Program.ini holds it) when there is one, else the example
// plan; nullopt when there is neither.
std::optional<StartingPlan> ChooseStartingPlan(const std::optional<std::string>& remembered,
                                               const std::filesystem::path& dataFolder);

}  // namespace dp
