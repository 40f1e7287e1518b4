// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The verification of an aligned radio: for every value of the selected bands, the radio keyed
// as its page keys it with the value as stored, and one measurement taken (no search), in the
// unit its limits are written in:
//   Power      each level's byte, PTT Start as the page sends it: the meter's reading in W;
//   Rx Tuning  the stored value under the page's Test, the generator at the plan's level_dbm:
//              SINAD in dB;
//   SQL, RSSI  the page's Auto start, the generator at the field's plan level: the median of the
//              plan's readings minus the stored value, in counts.
// The keying limits, the test end records and the generator's output off hold on every way out
// as in the alignments (KeyingGuard). Nothing is written to the radio or to the buffers.
#include <optional>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/Limits.h"
#include "align/Plan.h"
#include "align/PowerAlignment.h"
#include "link/Radio.h"

namespace dp {

class PowerMeter;
class SignalGenerator;
class AudioAnalyzer;

struct VerifyRow {
    std::string table;  // as the pages name it: "Power"
    std::string band;
    int point = 0;  // counted from 1
    double mhz = 0.0;
    std::string field;        // the limits' name: "High", "SINAD", "W SQL1"
    std::uint32_t value = 0;  // as stored
    std::optional<double> measured;
    std::string unit;  // "W", "dB", "counts"
    std::optional<double> min, max;
    std::optional<bool> pass;  // nullopt: no limit, or nothing measured
    int readings = 0;

    bool Failed() const { return pass == false; }
};

struct VerifyRun {
    std::vector<VerifyRow> rows;  // every value measured, in order, also after a failure
    bool finished = false;
    bool stopped = false;
    std::string failure;            // one line: what failed and where; empty otherwise
    bool instrumentFailed = false;  // the failure was an instrument's, not the radio's
    AlignTimes times;
    std::chrono::milliseconds duration{0};
};

// The limit of the row's table, band and field, and whether the measurement is within it.
void JudgeRow(VerifyRow& row, const Limits& limits);

// `bands`: the bands to verify; empty: every band of the table with points.
VerifyRun VerifyPower(Radio& radio, PowerMeter& meter, SignalGenerator* generator,
                      const PowerPlan& plan, const MeterPlan& meterPlan,
                      const std::vector<std::string>& bands, const Limits& limits,
                      AlignProgress& progress, const AlignStop& stop);
VerifyRun VerifyThresholds(Radio& radio, SignalGenerator& generator, const ThresholdPlan& plan,
                           const GeneratorPlan& generatorPlan,
                           const std::vector<std::string>& bands, const Limits& limits,
                           AlignProgress& progress, const AlignStop& stop);
VerifyRun VerifyRxTuning(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                         const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                         const std::vector<std::string>& bands, const Limits& limits,
                         AlignProgress& progress, const AlignStop& stop);

}  // namespace dp
