// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/StationSteps.h"

#include <algorithm>
#include <array>

namespace dp {
namespace {

// Turns a plan and the names given for steps and bands into the ordered list of steps for a run,
// or into a one-line error. One constant table links a table id to its step name and plan section;
// the lookups, the default choice and most error texts read from it. ChooseStationSteps settles
// the steps first, then hands the bands out to them, and stops at the first problem. After an
// error the output list may be half filled, so it counts only when nullopt comes back.
struct StepName {
    TableId table;
    const char* name;
    const char* section;  // the plan's section that aligns it
};
// A new row needs the array size raised, a case in PlanAligns and its section in the literal
// "aligns no table" message.
constexpr std::array<StepName, 8> kSteps{{
    {TableId::Power, "power", "power"},
    {TableId::TxMod, "tx-mod", "tx_mod"},
    {TableId::ToneMod, "tone-mod", "tone_mod"},
    {TableId::SignalMod, "signal-mod", "signal_mod"},
    {TableId::RxTuning, "rx-tuning", "rx_tuning"},
    {TableId::Sql, "sql", "sql"},
    {TableId::Rssi, "rssi", "rssi"},
    {TableId::RxTest, "rx-test", "rx_test"},
}};

bool PlanAligns(const Plan& plan, TableId table) {
    switch (table) {
        case TableId::Power: return plan.power.has_value();
        case TableId::RxTuning: return plan.rxTuning.has_value();
        case TableId::Sql: return plan.sql.has_value();
        case TableId::Rssi: return plan.rssi.has_value();
        case TableId::TxMod: return plan.txMod.has_value();
        case TableId::ToneMod: return plan.toneMod.has_value();
        case TableId::SignalMod: return plan.signalMod.has_value();
        case TableId::RxTest: return plan.rxTest.has_value();
    }
    return false;
}

// The match is exact: "tx-mod" is found, the section spelling "tx_mod" is not. The pointer leads
// into the constant array, so it stays valid.
const StepName* Find(const std::string& name) {
    for (const StepName& step : kSteps)
        if (name == step.name) return &step;
    return nullptr;
}

}  // namespace

const std::vector<std::string>& StationStepNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const StepName& step : kSteps) all.push_back(step.name);
        return all;
    }();
    return names;
}

std::optional<TableId> StationStepTable(const std::string& name) {
    if (const StepName* step = Find(name)) return step->table;
    return std::nullopt;
}

std::string StationStepName(TableId table) {
    for (const StepName& step : kSteps)
        if (step.table == table) return step.name;
    return "";
}

std::optional<std::string> ChooseStationSteps(const Plan& plan,
                                              const std::vector<std::string>& names,
                                              const std::vector<std::string>& bands,
                                              std::vector<StationStep>& steps) {
    steps.clear();
    // Without names the loop over them below does nothing, and control goes on to the bands.
    if (names.empty()) {
        for (const StepName& step : kSteps)
            if (PlanAligns(plan, step.table)) steps.push_back({step.table, step.name, {}});
        if (steps.empty())
            return "the plan aligns no table (power, tx_mod, tone_mod, signal_mod, rx_tuning, "
                   "sql, rssi, rx_test)";
    }
    for (const std::string& name : names) {
        const StepName* step = Find(name);
        if (!step) {
            std::string known;
            for (const StepName& each : kSteps)
                known += (known.empty() ? "" : ", ") + std::string(each.name);
            return "no step \"" + name + "\" (" + known + ")";
        }
        for (const StationStep& chosen : steps)
            if (chosen.name == name) return "step \"" + name + "\" is given twice";
        if (!PlanAligns(plan, step->table)) {
            return "step \"" + name + "\": the plan has no \"" + step->section + "\" section";
        }
        // Steps run in the order given, not the default one: "rssi", "sql" puts rssi first.
        steps.push_back({step->table, step->name, {}});
    }
    // One band may go to several steps, and a band given twice is added to a step once.
    for (const std::string& band : bands) {
        bool anywhere = false;
        for (StationStep& step : steps)
            if (IsBandWithPoints(step.table, band)) {
                anywhere = true;
                if (std::find(step.bands.begin(), step.bands.end(), band) == step.bands.end())
                    step.bands.push_back(band);
            }
        if (!anywhere) return "no band \"" + band + "\" in the tables of the steps";
    }
    // An empty band list means every band with points, so a step that matched none must fail here;
    // otherwise it would run on bands nobody asked for.
    if (!bands.empty())
        for (const StationStep& step : steps)
            if (step.bands.empty())
                return "step \"" + step.name + "\": none of the bands given is a band of the " +
                       TableName(step.table) + " table";
    return std::nullopt;
}

}  // namespace dp
