// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The automatic alignment of the Power table. For each band and point: the point's frequency
// and a level byte are sent and the radio keyed with the Power page's PTT Start records; the
// meter's frequency correction is set to the point; each level in the order Low, Mid 2, Mid 1,
// High is searched (PowerSearch) by changing the byte live with the page's level record,
// waiting the settling time and reading the meter; then PTT End. The keying limits hold at every
// reading; the radio is let go on every way out (KeyingGuard). Nothing is written to the radio's
// memory here: the levels found are in the buffers and in the rows.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/Plan.h"
#include "align/Results.h"
#include "align/StartHistory.h"
#include "link/Radio.h"

namespace dp {

class PowerMeter;
class SignalGenerator;

// The bands and levels to align; empty: every band with points, every level.
struct PowerSelection {
    std::vector<std::string> bands;
    std::vector<std::string> levels;
};
// Why a selection names a band or level the Power table does not have; nullopt when it does not.
std::optional<std::string> CheckPowerSelection(const PowerSelection& selection);

// Aligns radio.data's Power table in place: the starting bytes are those in ParamImage, the
// points those of FreqBlock. On a failure or a stop the level being searched keeps its old byte.
AlignRun AlignPower(Radio& radio, PowerMeter& meter, SignalGenerator* generator,
                    const PowerPlan& plan, const MeterPlan& meterPlan,
                    const PowerSelection& selection, AlignProgress& progress,
                    const AlignStop& stop);
// The same, each level's search starting from the line's history where it holds the level
// (moved by this radio's offset so far), its first step from the history's slope between the
// point's levels.
AlignRun AlignPower(Radio& radio, PowerMeter& meter, SignalGenerator* generator,
                    const PowerPlan& plan, const MeterPlan& meterPlan,
                    const PowerSelection& selection, const StartHistory& history,
                    AlignProgress& progress, const AlignStop& stop);

}  // namespace dp
