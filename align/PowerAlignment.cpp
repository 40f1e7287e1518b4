// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/PowerAlignment.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "align/KeyingGuard.h"
#include "align/PowerSearch.h"
#include "align/RunSupport.h"
#include "data/TableMap.h"
#include "instr/InstrumentError.h"
#include "instr/PowerMeter.h"
#include "link/Command.h"
#include "link/TestModes.h"

namespace dp {
namespace {

using Clock = RunClock;
using std::chrono::milliseconds;

// Keyed, the transmitter puts out some power at any byte: a reading this far below the target
// (a meter's zero reads tens of dB lower still) is the meter's state before the key-up.
constexpr double kNoPowerBelowTargetDb = 40.0;
// Two readings within the meter's noise of each other are the same reading.
constexpr double kSameReadingDb = 0.05;
constexpr milliseconds kLongerWaitMs{100};
constexpr milliseconds kMaxSettle{60000};

class PowerRun {
public:
    PowerRun(Radio& radio, PowerMeter& meter, SignalGenerator* generator, const PowerPlan& plan,
             const MeterPlan& meterPlan, const PowerSelection& selection,
             const StartHistory& history, AlignProgress& progress, const AlignStop& stop)
        : radio_(radio),
          meter_(meter),
          plan_(plan),
          meterPlan_(meterPlan),
          selection_(selection),
          history_(history),
          progress_(progress),
          stop_(stop),
          guard_(radio, kModePower, KeyingLimits{plan.maxKey, plan.rest}, stop, generator),
          settle_(meterPlan.settle) {}

    AlignRun Run();

private:
    // One selected level of a point. The index stays the position in kPowerLevels even when other
    // levels are left out, because it is added to the point's entry to form the address.
    struct Level {
        int index;  // 0..3: the entry's byte
        std::string name;
        double targetW;
    };
    // entry: the image address of the point's Low byte.
    struct PointWork : TablePoint {
        std::vector<Level> levels;
    };

    std::vector<Level> LevelsOf(const std::string& band) const;
    std::vector<PointWork> Points() const;
    void AlignPoint(const PointWork& point);
    // keyHere: the point is not keyed yet; its PTT Start carries this level's first guess.
    void AlignLevel(const PointWork& point, const Level& level, bool keyHere);
    void Key(const PointWork& point, std::uint16_t levelAddress);
    void Unkey(const PointWork& point);
    LinkStatusCode Timed(LinkStatusCode (*send)(Radio&, std::uint8_t, std::uint16_t),
                         std::uint16_t argument, int dataBytes);
    LinkStatusCode SendLevel(std::uint16_t address);
    double ReadDbm();
    std::optional<double> HistorySlope(const PointWork& point, const Level& level) const;
    [[noreturn]] void LinkFailed(const std::string& what, const PointWork& point,
                                 LinkStatusCode status = kLinkOk) {
        ThrowLinkFailure(what, point.where, radio_.link, status);
    }
    void CheckStop() const { dp::CheckStop(stop_); }

    Radio& radio_;
    PowerMeter& meter_;
    const PowerPlan& plan_;
    const MeterPlan& meterPlan_;
    const PowerSelection& selection_;
    const StartHistory& history_;
    HistoryOffsets offsets_;
    AlignProgress& progress_;
    const AlignStop& stop_;
    KeyingGuard guard_;
    AlignRun run_;
    // Per level: earlier results of the band (MHz, byte) and the last slope seen.
    std::map<std::string, std::vector<std::pair<double, int>>> bandResults_;
    std::map<std::string, double> slopes_;
    milliseconds lastReading_{0};
    milliseconds lastExchange_{0};
    // Whether a reading of `byte` reads no power, or contradicts the one before it in this
    // stretch.
    bool Unsettled(int byte, double dbm, double targetDbm) const {
        if (dbm < targetDbm - kNoPowerBelowTargetDb) return true;
        if (!lastLive_ || lastLive_->first == byte) return false;
        const double change = dbm - lastLive_->second;
        return (byte > lastLive_->first ? change : -change) <= kSameReadingDb;
    }

    // The settling wait before a reading: the plan's, longer once the meter proved slower.
    milliseconds settle_;
    // The last reading of this stretch (byte, dBm), whatever level it was for.
    std::optional<std::pair<int, double>> lastLive_;
    // The level whose byte is being searched, so that a failure puts its old byte back.
    std::optional<std::pair<std::uint16_t, std::uint8_t>> searching_;
};

std::vector<PowerRun::Level> PowerRun::LevelsOf(const std::string& band) const {
    std::vector<Level> levels;
    for (int index = 0; index < static_cast<int>(kPowerLevels.size()); ++index) {
        const std::string level = kPowerLevels[index];
        if (!Selected(selection_.levels, level)) continue;
        // A level without a target in this band is left out silently; it is not an error.
        if (const auto watts = plan_.TargetW(band, level)) levels.push_back({index, level, *watts});
    }
    return levels;
}

std::vector<PowerRun::PointWork> PowerRun::Points() const {
    std::vector<PointWork> points;
    const auto wanted = [&](const std::string& band) {
        // Bands left with no level are dropped whole, so no PointWork has an empty list.
        // AlignPoint depends on that: its first level keys the radio, and the Unkey after the loop
        // is unconditional.
        return Selected(selection_.bands, band) && !LevelsOf(band).empty();
    };
    for (TablePoint& point : TablePoints(radio_.data.FreqBlock, TableId::Power, wanted)) {
        // Worked out before point is moved from, since the band name is read from it.
        std::vector<Level> levels = LevelsOf(point.where.band);
        points.push_back({std::move(point), std::move(levels)});
    }
    return points;
}

// Times one exchange and counts its record whatever the status. The duration is kept in
// lastExchange_, which the next fit check reserves for the exchange still to come. A plain
// function pointer is taken, so the lambdas passed in cannot capture anything.
LinkStatusCode PowerRun::Timed(LinkStatusCode (*send)(Radio&, std::uint8_t, std::uint16_t),
                               std::uint16_t argument, int dataBytes) {
    const auto start = Clock::now();
    const LinkStatusCode status = send(radio_, kModePower, argument);
    lastExchange_ = Since(start);
    CountRecord(run_.times, lastExchange_, dataBytes);
    return status;
}

// Sends the single byte at this address. The value is not an argument: the caller has to put it
// into the image beforehand.
LinkStatusCode PowerRun::SendLevel(std::uint16_t address) {
    return Timed(
        [](Radio& radio, std::uint8_t cmd, std::uint16_t at) {
            return SendImageRecord(radio, cmd, kSubPowerLevel, 1, at);
        },
        address, 1);
}

// The Power page's PTT Start: the frequency, then (when that went through) the level and the
// PTT start, the latter whatever the level record's outcome.
void PowerRun::Key(const PointWork& point, std::uint16_t levelAddress) {
    CheckStop();
    if (const LinkStatusCode freq = Timed(SendFreqRecord, point.freqOffset, 4); freq != kLinkOk)
        LinkFailed("PTT Start (frequency record) failed", point, freq);
    const LinkStatusCode level = SendLevel(levelAddress);
    const LinkStatusCode start = Timed(
        [](Radio& radio, std::uint8_t cmd, std::uint16_t) { return SendPttStart(radio, cmd); }, 0,
        1);
    guard_.Started();
    lastLive_.reset();  // freshly keyed: no reading of this stretch yet
    if (level != kLinkOk) LinkFailed("PTT Start (level record) failed", point, level);
    if (start != kLinkOk || !guard_.Keyed()) LinkFailed("PTT Start failed", point, start);
}

void PowerRun::Unkey(const PointWork& point) {
    // Throwing here keeps a rest or the next point from beginning while the radio may still be
    // keyed.
    if (!EndCounted(guard_, run_.times)) LinkFailed("PTT End was not acknowledged", point);
}

double PowerRun::ReadDbm() {
    const auto start = Clock::now();
    // The reading may take no longer than the stretch has left, its end record's time kept
    // aside: a meter slow to answer must not hold the radio keyed past the limit.
    const milliseconds left =
        std::max(plan_.maxKey - guard_.KeyedFor() - lastExchange_, milliseconds(1));
    double watts = 0;
    try {
        watts = meter_.ReadWatts(left);
    } catch (const InstrumentError& error) {
        if (Since(start) < left) throw;
        throw RunFailure{std::string(error.what()) + " (the wait cut at power.max_key_s, " +
                         std::to_string(plan_.maxKey.count()) + " ms keyed at most)"};
    }
    lastReading_ = Since(start);
    run_.times.reading += lastReading_;
    return WattsToDbm(watts);
}

void PowerRun::AlignLevel(const PointWork& point, const Level& level, bool keyHere) {
    const auto address = static_cast<std::uint16_t>(point.entry + level.index);
    std::uint8_t& live = radio_.data.ParamImage[address];
    const std::uint8_t old = live;
    searching_ = {address, old};

    std::vector<std::pair<double, int>>& earlier = bandResults_[level.name];
    SearchGoal goal;
    goal.targetDbm = WattsToDbm(level.targetW);
    goal.toleranceDb = plan_.toleranceDb;
    goal.maxReadings = plan_.maxReadings;
    SearchStart start;
    const std::string& band = point.where.band;
    const std::optional<double> fromLine =
        history_.Find(TableId::Power, band, point.where.point, level.name);
    const std::optional<int> fromHistory =
        StartFromHistory(history_, offsets_, TableId::Power, band, point.where.point, level.name,
                         goal.lowest, goal.highest);
    start.byte = fromHistory
                     ? *fromHistory
                     : GuessFromPrevious(earlier, point.where.mhz).value_or(std::max<int>(old, 1));
    // This radio's own slope at the level, seen at the point before, is the best guess; the
    // line's at this point comes next.
    if (const auto slope = slopes_.find(level.name); slope != slopes_.end())
        start.slopeDbPerByte = slope->second;
    else if (fromHistory)
        start.slopeDbPerByte = HistorySlope(point, level);

    const milliseconds keyUpBefore = guard_.TotalKeyUp();
    if (keyHere) {
        live = static_cast<std::uint8_t>(std::clamp(start.byte, goal.lowest, goal.highest));
        Key(point, address);
    }
    // What the radio transmits at now: after PTT Start this level's byte; at a later level the
    // one before's, so that the first reading needs this level's own record.
    int liveByte = keyHere ? live : -1;
    bool settled = false;
    int rereads = 0;
    std::map<int, double> seen;  // this search's last reading of each byte

    const MeasureByte measure = [&](int byte) {
        CheckStop();
        if (byte != liveByte) {
            live = static_cast<std::uint8_t>(byte);
            if (const LinkStatusCode sent = SendLevel(address); sent != kLinkOk)
                LinkFailed("The level record failed", point, sent);
            liveByte = byte;
            settled = false;
        }
        // The settling, the reading as long as the last, and the end record after it.
        const milliseconds needed =
            (settled ? milliseconds(0) : settle_) + lastReading_ + lastExchange_;
        if (!guard_.Fits(needed)) {
            Unkey(point);
            progress_.Resting(plan_.rest);
            const bool rested = guard_.Rest();
            run_.times.rest = guard_.TotalRest();
            run_.times.rests = guard_.Rests();
            if (!rested) throw RunStopped{};
            Key(point, address);
            settled = false;
            // Freshly keyed and still too long: rests would follow one another without end.
            if (!guard_.Fits(settle_ + lastReading_ + lastExchange_))
                throw RunFailure{"power.max_key_s is too short for one reading (settling " +
                                 std::to_string(meterPlan_.settle.count()) + " ms, reading " +
                                 std::to_string(lastReading_.count()) + " ms)"};
        }
        if (!settled) {
            WaitCounted(stop_, settle_, run_.times);
            settled = true;
        }
        Measured measured{ReadDbm(), 1};
        // A reading against the byte's change (no power while keyed, the output not following
        // the byte) is one the meter took before it settled: read again after a longer wait.
        // A re-read that differs confirms it, and the longer wait holds from then on.
        if (Unsettled(byte, measured.dbm, goal.targetDbm)) {
            const milliseconds longer = std::max(4 * settle_, settle_ + kLongerWaitMs);
            if (guard_.Fits(longer + lastReading_ + lastExchange_)) {
                CheckStop();
                WaitCounted(stop_, longer, run_.times);
                const double again = ReadDbm();
                ++rereads;
                measured.readings = 2;
                if (std::abs(again - measured.dbm) > kSameReadingDb)
                    settle_ = std::min(longer, kMaxSettle);
                measured.dbm = again;
            }
        }
        // The same byte reading otherwise than before: the output drifts (droop); one more
        // reading decides.
        if (const auto before = seen.find(byte);
            before != seen.end() && std::abs(measured.dbm - before->second) > plan_.toleranceDb) {
            CheckStop();
            measured.dbm = ReadDbm();
            measured.readings = 2;
        }
        seen[byte] = measured.dbm;
        lastLive_ = {byte, measured.dbm};
        progress_.Reading(point.where, level.name, level.targetW, static_cast<std::uint32_t>(byte),
                          DbmToWatts(measured.dbm));
        return measured;
    };
    const SearchOutcome outcome = SearchLevel(goal, start, measure);

    live = static_cast<std::uint8_t>(outcome.byte);
    searching_.reset();
    // The radio transmits the result when the next level starts from it: none needs sending.
    earlier.emplace_back(point.where.mhz, outcome.byte);
    if (outcome.slopeDbPerByte) slopes_[level.name] = *outcome.slopeDbPerByte;
    // A flagged level says little of where this radio lies against the line.
    if (fromLine && outcome.flag == SearchFlag::None)
        offsets_.Found(band, level.name, outcome.byte, *fromLine);

    AlignRow row = RowAt(point.where, level.name);
    row.target = level.targetW;
    row.tolerance = plan_.toleranceDb;
    row.oldValue = old;
    row.newValue = outcome.byte;
    row.measured = DbmToWatts(outcome.dbm);
    row.measuredDbm = outcome.dbm;
    row.readings = outcome.readings;
    row.rereads = rereads;
    row.address = address;
    row.keyUpMs = (guard_.TotalKeyUp() - keyUpBefore).count();
    row.flag = SearchFlagName(outcome.flag);
    run_.rows.push_back(row);
    progress_.ValueFound(row);
}

// The line's slope at a level: the targets of the point's neighbouring levels over their bytes in
// the history (the levels either side where there are both, so that the slope is the curve's at
// this level and not beside it).
std::optional<double> PowerRun::HistorySlope(const PointWork& point, const Level& level) const {
    std::vector<std::pair<double, double>> known;  // (byte, target dBm), by target
    for (const Level& other : point.levels)
        if (auto byte =
                history_.Find(TableId::Power, point.where.band, point.where.point, other.name))
            known.emplace_back(*byte, WattsToDbm(other.targetW));
    std::sort(known.begin(), known.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    const double target = WattsToDbm(level.targetW);
    const auto at = std::find_if(known.begin(), known.end(),
                                 [&](const auto& entry) { return entry.second == target; });
    if (at == known.end() || known.size() < 2) return std::nullopt;
    const auto low = at == known.begin() ? at : at - 1;
    const auto high = at + 1 == known.end() ? at : at + 1;
    if (!(high->first > low->first)) return std::nullopt;
    return (high->second - low->second) / (high->first - low->first);
}

void PowerRun::AlignPoint(const PointWork& point) {
    // The meter is set while the radio is still unkeyed, so this time takes nothing from the keyed
    // stretch.
    const auto setup = Clock::now();
    meter_.SetFrequency(point.hz);
    run_.times.meterSetup += Since(setup);
    const milliseconds keyUpBefore = guard_.TotalKeyUp();
    // The front element is recognised by its address, which works only because the loop variable
    // is a reference. Later levels take over the running transmission and just change the byte.
    for (const Level& level : point.levels)
        AlignLevel(point, level, &level == &point.levels.front());
    // Skipped when a level throws; the release in Run then ends the transmission.
    Unkey(point);
    run_.times.keyUpPerPoint.push_back(guard_.TotalKeyUp() - keyUpBefore);
}

AlignRun PowerRun::Run() {
    const auto begin = Clock::now();
    try {
        NoteEnding(run_, stop_, [&] {
            if (plan_.maxKey <= meterPlan_.settle)
                throw RunFailure{
                    "power.max_key_s is not longer than the meter's settle_ms: no "
                    "reading would fit in a stretch"};
            const std::vector<PointWork> points = Points();
            int values = 0;
            for (const PointWork& point : points) values += static_cast<int>(point.levels.size());
            progress_.Planned(static_cast<int>(points.size()), values);
            std::string band;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const PointWork& point = points[i];
                CheckStop();
                if (point.where.band != band) {
                    band = point.where.band;
                    bandResults_.clear();
                    const auto setup = Clock::now();
                    meter_.SetLossDb(meterPlan_.loss.For(band));
                    run_.times.meterSetup += Since(setup);
                }
                progress_.PointStarted(point.where, static_cast<int>(i),
                                       static_cast<int>(points.size()));
                AlignPoint(point);
            }
        });
    } catch (const std::exception& error) {
        // Nothing else is expected; whatever it is ends the run as a failure, the radio let go.
        run_.failure = std::string("unexpected: ") + error.what();
    }
    if (searching_) radio_.data.ParamImage[searching_->first] = searching_->second;
    guard_.Release();
    run_.generatorMayBeOnAt = guard_.GeneratorMayBeOnAt();
    if (!radio_.link.OutstandingStarts.empty() && run_.failure.empty())
        run_.failure = "the radio did not acknowledge PTT End: it may still be keyed";
    run_.times.rest = guard_.TotalRest();
    run_.times.rests = guard_.Rests();
    run_.summary = Summarize(run_.rows, Since(begin));
    return run_;
}

}  // namespace

std::optional<std::string> CheckPowerSelection(const PowerSelection& selection) {
    for (const std::string& band : selection.bands) {
        if (!IsBandWithPoints(TableId::Power, band))
            return "no band \"" + band + "\" in the Power table";
    }
    for (const std::string& level : selection.levels)
        if (std::find(kPowerLevels.begin(), kPowerLevels.end(), level) == kPowerLevels.end())
            return "no level \"" + level + "\" (Low, Mid 2, Mid 1, High)";
    return std::nullopt;
}

AlignRun AlignPower(Radio& radio, PowerMeter& meter, SignalGenerator* generator,
                    const PowerPlan& plan, const MeterPlan& meterPlan,
                    const PowerSelection& selection, AlignProgress& progress,
                    const AlignStop& stop) {
    return AlignPower(radio, meter, generator, plan, meterPlan, selection, StartHistory{}, progress,
                      stop);
}

AlignRun AlignPower(Radio& radio, PowerMeter& meter, SignalGenerator* generator,
                    const PowerPlan& plan, const MeterPlan& meterPlan,
                    const PowerSelection& selection, const StartHistory& history,
                    AlignProgress& progress, const AlignStop& stop) {
    PowerRun run(radio, meter, generator, plan, meterPlan, selection, history, progress, stop);
    return run.Run();
}

}  // namespace dp
