// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The automatic alignment of the receiver's tables from the signal generator.
//
// SQL and RSSI: for each band and point, the generator at the point's frequency, output on;
// the Sql/Rssi test mode keyed with exactly the records of the page's Auto start (frequency;
// side, bandwidth for SQL, test start), once per point and bandwidth; then field by field the
// generator at the field's level, settle_ms, up to `readings` measurement queries ('W' 0x42 0x21
// SQL, 0x22 RSSI) interval_ms apart, stopping once three in a row agree within max_spread, their
// median into the field; then the test end record, and the
// generator's output off before the next point.
//
// Rx Tuning: for each point, the generator at the point's frequency and level_dbm, modulated by
// its set-up lines; the radio keyed with exactly the records of the page's Test (frequency,
// side, value, test start); each value tried is sent live with the page's value record
// {0x41, 0x20, 2, lo, hi}, and after settle_ms the audio analyzer's SINAD read (TuningSearch).
// A point flagged "weak" keeps its value.
//
// On every way out the test mode is ended with its end record and the generator's output is
// switched off (KeyingGuard). Nothing is written to the radio's memory here: the values found
// are in the buffers and in the rows; a field being measured when a run fails or stops keeps
// its old value.
#include <optional>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/Plan.h"
#include "align/Results.h"
#include "align/StartHistory.h"
#include "data/TableMap.h"
#include "link/Radio.h"

namespace dp {

class SignalGenerator;
class AudioAnalyzer;

// The bands and fields to align; empty: every band with points, every field of the table.
struct ReceiverSelection {
    std::vector<std::string> bands;
    std::vector<std::string> fields;
};
// Why a selection names a band or field that none of `tables` has; nullopt when it does not.
std::optional<std::string> CheckReceiverSelection(const std::vector<TableId>& tables,
                                                  const ReceiverSelection& selection);

// Receiver rows in CSV and JSON. SQL and RSSI: target = the level at the radio in dBm,
// tolerance = max_spread, measured = the median reading. Rx Tuning: target = min_sinad_db,
// tolerance = the window, measured = the SINAD in dB at the value found.
constexpr ResultColumns kReceiverColumns{"field", "target",   "tolerance", "old",
                                         "new",   "measured", nullptr};

// SQL or RSSI (plan.table), in radio.data in place. Times: settle holds the settling and reading
// intervals, reading the queries (their wire time included) and the SINAD readings, meterSetup
// the generator's settings, records and recordBytes the other frames.
AlignRun AlignThresholds(Radio& radio, SignalGenerator& generator, const ThresholdPlan& plan,
                         const GeneratorPlan& generatorPlan, const ReceiverSelection& selection,
                         AlignProgress& progress, const AlignStop& stop);

// Rx Tuning, in radio.data in place; the generator's set-up lines are sent first.
AlignRun AlignRxTuning(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                       const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                       const ReceiverSelection& selection, AlignProgress& progress,
                       const AlignStop& stop);
// The same, each point's search starting from the line's history where it holds the point
// (moved by this radio's offset so far in the band).
AlignRun AlignRxTuning(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                       const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                       const ReceiverSelection& selection, const StartHistory& history,
                       AlignProgress& progress, const AlignStop& stop);

}  // namespace dp
