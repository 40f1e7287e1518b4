// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartingPlan.h"

#include <fstream>

#include "align/PlanTemplate.h"

namespace dp {

// Picks the plan file a dialog opens with and words the note on its origin. ChooseStartingPlan
// prefers the remembered path and turns to ExamplePlanFile, which may write a file, only when that
// is absent or empty.
QString PlanOriginText(PlanOrigin origin) {
    switch (origin) {
        case PlanOrigin::Chosen: return QStringLiteral("The plan chosen.");
        case PlanOrigin::Last: return QStringLiteral("The last plan used.");
        case PlanOrigin::Example:
            return QStringLiteral(
                "The example plan: copy it, change what your station differs in, and choose the "
                "copy with Browse...");
    }
    return {};
}

std::optional<std::filesystem::path> ExamplePlanFile(const std::filesystem::path& dataFolder) {
    // With an error code passed, the file system calls report failure by their result instead of
    // throwing.
    std::error_code error;
    const std::filesystem::path installed = kInstalledPlanExample;
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    if (dataFolder.empty()) return std::nullopt;
    const std::filesystem::path own = dataFolder / "plan-example.json";
    // An existing copy is returned untouched, so edits made to it survive.
    if (std::filesystem::is_regular_file(own, error)) return own;
    // A failure here shows up below, when the stream cannot open the file.
    std::filesystem::create_directories(dataFolder, error);
    std::ofstream file(own, std::ios::binary);
    file << PlanTemplateText();
    // Closing flushes the text, so a failed write is seen by the test that follows.
    file.close();
    if (!file) return std::nullopt;
    return own;
}

std::optional<StartingPlan> ChooseStartingPlan(const std::optional<std::string>& remembered,
                                               const std::filesystem::path& dataFolder) {
    if (remembered && !remembered->empty()) return StartingPlan{*remembered, PlanOrigin::Last};
    if (auto example = ExamplePlanFile(dataFolder))
        return StartingPlan{*example, PlanOrigin::Example};
    return std::nullopt;
}

}  // namespace dp
