// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps of a station run: one per table, named as the command line names them
// ("power", "tx-mod", ..., "rx-test"), in the order a radio is aligned in (the receiver's tuning
// before the thresholds measured through it), and the bands each step takes.
#include <optional>
#include <string>
#include <vector>

#include "align/Plan.h"
#include "data/TableMap.h"

namespace dp {

struct StationStep {
    TableId table;
    std::string name;                // "power"
    std::vector<std::string> bands;  // the step's bands; empty: every band with points
};

// Every step name, in the default order.
const std::vector<std::string>& StationStepNames();
std::optional<TableId> StationStepTable(const std::string& name);
std::string StationStepName(TableId table);

// The steps of a run. `names`: as given (empty: every step the plan has a section for, in the
// default order); `bands`: as given with --band, each step taking those of its table. An
// error, in one line, for an unknown or repeated step, a step the plan cannot align, a band no
// step's table has, or a step none of the given bands belongs to.
std::optional<std::string> ChooseStationSteps(const Plan& plan,
                                              const std::vector<std::string>& names,
                                              const std::vector<std::string>& bands,
                                              std::vector<StationStep>& steps);

}  // namespace dp
