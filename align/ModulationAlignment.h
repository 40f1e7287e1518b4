// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The automatic alignment of the transmitter's modulation (Tx Mod), its signalling levels (Tone
// Mod, Signal Mod) and the receiver's audio (Rx Test) from the test set's audio generator,
// deviation meter, AF level meter and RF generator's FM.
//
// The radio is keyed as the page's test button keys it, each value is changed live with the
// page's value record, and after settle_ms the meter is read; every value is found by the one
// stepped search (SteppedSearch.h).
// - Tx Mod, per point, the deviation meter on the point's carrier: MOD fine (and MOD gain) from
//   mod_input into the MOD input, then MIC fine (and MIC gain) from mic_input into the MIC
//   input, both with the limit control at 0x3FFF so that the limiter does not clip them; then
//   the limit control from limit_input into the MIC input. Keyed with the page's PTT Start.
// - Tone Mod, per point: each tone's level with that tone alone, keyed with the page's PTT
//   Start for the first tone's column; the next tones follow live with their selector and level
//   records, as Enter on the column's header and cell sends them.
// - Signal Mod, per point of its own: the DTMF level under PTT DTMF (the file's DTMF code), then
//   the 1750 Hz level under PTT 1750.
// - Rx Test, per band: the generator at the band's test frequency and level_dbm, FM with tone_hz
//   at deviation_khz; the radio in the test with the page's Test; DISC fine (and DISC gain) from
//   the AF level at DISC, then AUDIO fine (and AUDIO gain) at SPK.
// The audio generator's output is on only while a point is measured, and the transmitter is
// keyed within the power plan's limits (or their defaults). On every way out the radio leaves
// its test mode and both generators' outputs are off. Nothing is written to the radio's memory:
// what was found is in the buffers and the rows; a value being searched when a run fails or
// stops keeps its old value (and its old gain code).
#include <optional>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/Plan.h"
#include "align/PowerAlignment.h"
#include "align/Results.h"
#include "data/TableMap.h"
#include "link/Radio.h"

namespace dp {

class AudioGenerator;
class ModulationMeter;
class SignalGenerator;

// The four tables these alignments find.
constexpr std::array<TableId, 4> kModulationTables{TableId::TxMod, TableId::ToneMod,
                                                   TableId::SignalMod, TableId::RxTest};

// The word the command line names a table's alignment by: "tx-mod", "tone-mod",
// "signal-mod", "rx-test".
const char* ModulationCommandWord(TableId table);

// The bands and fields to align; empty: every band with points, every field with a target.
struct ModulationSelection {
    std::vector<std::string> bands;
    std::vector<std::string> fields;
};
// Why a selection names a band or field the table does not have; nullopt when it does not.
std::optional<std::string> CheckModulationSelection(TableId table,
                                                    const ModulationSelection& selection);

// The instruments: the audio generator and the meters always, the RF generator for Rx Test.
struct ModulationRig {
    ModulationMeter& meter;
    AudioGenerator& audio;
    SignalGenerator* generator = nullptr;
};

// Rows in CSV and JSON: target and measured in kHz of peak deviation (mV rms for Rx Test),
// tolerance in percent of the target, old and new value with their gain codes.
constexpr ResultColumns kDeviationColumns{"field",    "target_khz",   "tolerance_pct", "old",
                                          "new",      "measured_khz", nullptr,         2,
                                          "old_gain", "new_gain"};
constexpr ResultColumns kAfLevelColumns{"field",    "target_mv",   "tolerance_pct", "old",
                                        "new",      "measured_mv", nullptr,         2,
                                        "old_gain", "new_gain"};
const ResultColumns& ModulationColumns(TableId table);

// The bytes of each entry that the table's alignment finds (its values and their gain codes):
// what a write of its results stores, and nothing beside them.
struct EntrySpan {
    int offset = 0;
    int width = 0;
};
EntrySpan ModulationSpan(TableId table);

// Where a row's value (and its gain code) lie in ParamImage; nullopt for a row of another table.
struct ModulationValueAt {
    std::uint16_t value = 0;
    int width = 0;
    std::optional<std::uint16_t> gain;  // one byte
};
std::optional<ModulationValueAt> ModulationValueAddress(const AlignRow& row);

// Aligns `table` of radio.data in place from the plan's section for it (which must be there).
AlignRun AlignModulation(TableId table, Radio& radio, ModulationRig& rig, const Plan& plan,
                         const ModulationSelection& selection, AlignProgress& progress,
                         const AlignStop& stop);

// The same walk, keying and inputs, but each selected value read once at its stored setting
// (a verification after a write): nothing changes; the rows carry the reading, the value as
// old and new, and no flag but "no-reading".
AlignRun MeasureModulation(TableId table, Radio& radio, ModulationRig& rig, const Plan& plan,
                           const ModulationSelection& selection, AlignProgress& progress,
                           const AlignStop& stop);

}  // namespace dp
