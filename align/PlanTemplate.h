// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan to start from (dist/plan-example.json, built in): every section, commented, with
// targets and settings that align the simulated test set's units without a flag.
#include <string_view>

namespace dp {

std::string_view PlanTemplateText();
// Where the package installs the same text.
constexpr const char* kInstalledPlanExample = "/usr/share/debugparam/plan-example.json";

}  // namespace dp
