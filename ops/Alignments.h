// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The alignments as operations, the same for the window and the command line: the Power table,
// or the receiver's tables one after the other, on the bench instruments connected, with the
// rows their record keeps and how they ended. They start from radio.data as it is: the caller
// has read the radio into it first (or opened a file the operator chose), so that the values
// started from and the "old" ones are the radio's.
#include <span>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/ModulationAlignment.h"
#include "align/Plan.h"
#include "align/PowerAlignment.h"
#include "align/ReceiverAlignment.h"
#include "align/StartHistory.h"
#include "data/TableMap.h"
#include "link/Radio.h"
#include "ops/Outcome.h"
#include "records/Record.h"

namespace dp {

struct AlignmentResult {
    std::vector<TableId> tables;  // the tables aligned, in order (the last may not have finished)
    std::vector<AlignRun> runs;   // one for each of them
    std::vector<ResultRow> rows;  // every value found, as the record keeps it
    std::string failure;          // the run that did not finish: what failed and where
    bool stopped = false;         // ended by a stop
    Outcome outcome = Outcome::Done;  // done, flagged, stopped or align_failed
    // The generator's URL when its output could not be confirmed off at the end.
    std::string generatorMayBeOnAt;

    // Every table's rows, in order.
    std::vector<AlignRow> AlignRows() const;
};

// The Power table with the plan's power meter (and generator, when it has one): bench.meter must
// be connected.
// `history`: where the line's records say the values lie (see align/StartHistory.h); empty, the
// searches start as they do without records.
AlignmentResult AlignPowerTable(Radio& radio, const BenchInstruments& bench, const Plan& plan,
                                const PowerSelection& selection, AlignProgress& progress,
                                const AlignStop& stop, const StartHistory& history = {});

// `tables` (Rx Tuning, SQL, RSSI, each in the plan) in the order given, each from the values the
// one before left; the first that does not finish ends the run. bench.generator must be connected
// (and bench.audio for Rx Tuning); its output is switched off at the end once more, a generator
// that does not take it failing a run that had not failed.
AlignmentResult AlignReceiverTables(Radio& radio, const BenchInstruments& bench, const Plan& plan,
                                    std::span<const TableId> tables,
                                    const ReceiverSelection& selection, AlignProgress& progress,
                                    const AlignStop& stop, const StartHistory& history = {});

// `tables` (Tx Mod, Tone Mod, Signal Mod, Rx Test, each in the plan) in the order given; the
// first that does not finish ends the run. bench.modulation and bench.audioGenerator must be
// connected (and bench.generator for Rx Test); both generators' outputs are switched off at the
// end once more, one that does not take it failing a run that had not failed.
AlignmentResult AlignModulationTables(Radio& radio, const BenchInstruments& bench, const Plan& plan,
                                      std::span<const TableId> tables,
                                      const ModulationSelection& selection, AlignProgress& progress,
                                      const AlignStop& stop);

// The same tables read once more at their stored values (a verification after a write): each
// value one reading, nothing changed; the rows in phase "verify", flagged only "no-reading".
AlignmentResult VerifyModulationTables(Radio& radio, const BenchInstruments& bench,
                                       const Plan& plan, std::span<const TableId> tables,
                                       const ModulationSelection& selection,
                                       AlignProgress& progress, const AlignStop& stop);

}  // namespace dp
