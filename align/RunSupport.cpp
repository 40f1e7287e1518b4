// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/RunSupport.h"

#include <algorithm>

#include "data/Frequency.h"
#include "instr/InstrumentError.h"
#include "link/LinkFailure.h"

namespace dp {
namespace {

// Supplies an alignment run with its list of points, its bookkeeping of time and wire bytes, and
// its way of ending. TablePoints, WaitCounted and ThrowLinkFailure leave by throwing RunStopped or
// RunFailure, so they belong inside the body given to NoteEnding, which turns these into the
// fields of AlignRun. The counting functions add to an AlignTimes that the caller owns.
constexpr int kAckBytes = 4;
constexpr int kFrameHeaderBytes = 4;

}  // namespace

std::chrono::milliseconds Since(RunClock::time_point start) {
    // Cut down to whole milliseconds, so an exchange shorter than 1 ms adds nothing to the sums.
    return std::chrono::duration_cast<std::chrono::milliseconds>(RunClock::now() - start);
}

void NoteEnding(AlignRun& run, const AlignStop& stop, const std::function<void()>& body) {
    try {
        body();
        // Reached only when the body returns normally; a throw skips it and leaves `finished` as
        // it was.
        run.finished = true;
    } catch (const RunStopped&) {
        run.stopped = true;
    } catch (const RunFailure& failure) {
        run.failure = failure.text;
    } catch (const InstrumentError& error) {
        if (stop.Requested())
            run.stopped = true;
        else
            run.failure = error.what();
    }
}

bool Selected(const std::vector<std::string>& chosen, const std::string& name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
}

std::vector<TablePoint> TablePoints(const FreqBlockBuffer& freqBlock, TableId id,
                                    const std::function<bool(const std::string&)>& wanted) {
    std::vector<TablePoint> points;
    const BandTable& table = CalibTable(id);
    for (std::size_t band = 0; band < table.bands.size(); ++band) {
        const std::string name = table.bands[band].name;
        // `band` stays the index in the full table even when bands are skipped, so `bandIndex`
        // still fits the table's arrays.
        if (table.counts[band] == 0 || !wanted(name)) continue;
        for (int p = 0; p < table.counts[band]; ++p) {
            TablePoint work;
            // A frequency takes 4 bytes, so the band's third point (p = 2) lies 8 bytes after its
            // base; the entry moves by the table's own size.
            work.freqOffset = static_cast<std::uint16_t>(table.freqBases[band] + 4 * p);
            work.entry = static_cast<std::uint16_t>(table.imageBases[band] + table.entrySize * p);
            work.where.table = TableName(id);
            work.where.band = name;
            work.where.bandIndex = static_cast<int>(band);
            work.where.point = p + 1;
            // Zero is refused like unreadable BCD, as no generator could be set to it.
            const std::optional<std::uint32_t> units = ReadFreqPoint(freqBlock, work.freqOffset);
            if (!units || *units == 0)
                throw RunFailure{std::string(TableName(id)) + " " + name + " point " +
                                 std::to_string(p + 1) +
                                 " has no frequency (not packed BCD): nothing was keyed"};
            // Units are 10 Hz: 45000000 gives 450.0 MHz and 450000000 Hz. The Hz value is
            // multiplied from the integer, after widening to 64 bits, so it carries no rounding.
            work.where.mhz = *units / 100000.0;
            work.hz = std::uint64_t(*units) * 10;
            points.push_back(std::move(work));
        }
    }
    return points;
}

void CountRecord(AlignTimes& times, std::chrono::milliseconds took, int dataBytes) {
    times.radio += took;
    ++times.records;
    // One data byte, as in the end record, counts as 4 + 1 + 4 = 9 bytes.
    times.recordBytes += kFrameHeaderBytes + dataBytes + kAckBytes;
}

bool EndCounted(KeyingGuard& guard, AlignTimes& times) {
    const auto start = RunClock::now();
    const bool ended = guard.End();
    // Counted even when the radio did not acknowledge, with the acknowledgement's bytes included.
    CountRecord(times, Since(start), 1);
    return ended;
}

void WaitCounted(const AlignStop& stop, std::chrono::milliseconds duration, AlignTimes& times) {
    const auto start = RunClock::now();
    const bool whole = stop.WaitFor(duration);
    // Booked before the throw, so a wait cut short by a stop still counts for the time it lasted.
    times.settle += Since(start);
    if (!whole) throw RunStopped{};
}

void ThrowLinkFailure(const std::string& what, const AlignPoint& where, const LinkState& link,
                      LinkStatusCode status) {
    // The failed record's own status: the link's may be "ok" again after the records behind it.
    std::string cause = status != kLinkOk ? LinkStatusText(status) : "";
    // With both a status and a link failure, the failure follows in brackets; with one of them it
    // stands alone, and with neither the fixed text below keeps the message from ending in an
    // empty cause.
    if (link.LastFailure.Failed()) {
        const std::string detail = DescribeLinkFailure(link.LastFailure);
        cause = cause.empty() ? detail : cause + " (" + detail + ")";
    }
    if (cause.empty()) cause = "the radio did not take it";
    throw RunFailure{what + " at " + where.table + " " + where.band + " point " +
                     std::to_string(where.point) + ": " + cause};
}

AlignRow RowAt(const AlignPoint& where, const std::string& field) {
    // The remaining members keep their defaults: no reading, and an empty flag, which counts as
    // within tolerance until the caller sets one.
    AlignRow row;
    row.table = where.table;
    row.band = where.band;
    row.point = where.point;
    row.mhz = where.mhz;
    row.field = field;
    return row;
}

}  // namespace dp
