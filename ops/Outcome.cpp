// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Outcome.h"

#include <array>
#include <utility>

#include "records/Record.h"

namespace dp {
namespace {

// Both lookups below walk this table, so names written and names parsed agree. A new enumerator
// needs its row and a larger size: without the row OutcomeName gives "unknown", and a size without
// a row leaves a null name for ParseOutcome to compare.
constexpr std::array<std::pair<Outcome, const char*>, 13> kNames{{
    {Outcome::Done, kOutcomeDone},
    {Outcome::Flagged, kOutcomeFlagged},
    {Outcome::Stopped, "stopped"},
    {Outcome::LinkFailed, "link_failed"},
    {Outcome::BackupFailed, "backup_failed"},
    {Outcome::NotKept, "not_kept"},
    {Outcome::AlignFailed, "align_failed"},
    {Outcome::InstrumentFailed, "instrument_failed"},
    {Outcome::RecordFailed, "record_failed"},
    {Outcome::NotOpened, "not_opened"},
    {Outcome::NotSaved, "not_saved"},
    {Outcome::NotRecorded, "not_recorded"},
    {Outcome::Started, kOutcomeStarted},
}};

}  // namespace

const char* OutcomeName(Outcome outcome) {
    for (const auto& [value, name] : kNames)
        if (value == outcome) return name;
    return "unknown";
}

// The match is exact, case included; the "unknown" OutcomeName falls back to gives nullopt here.
std::optional<Outcome> ParseOutcome(std::string_view name) {
    for (const auto& [value, text] : kNames)
        if (name == text) return value;
    return std::nullopt;
}

}  // namespace dp
