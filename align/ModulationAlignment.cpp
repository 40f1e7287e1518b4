// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/ModulationAlignment.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "align/KeyingGuard.h"
#include "align/ModulationPlan.h"
#include "align/ReceiverPlan.h"
#include "align/RunSupport.h"
#include "align/SteppedSearch.h"
#include "data/Buffers.h"
#include "data/TableFields.h"
#include "instr/AudioGenerator.h"
#include "instr/ModulationMeter.h"
#include "instr/SignalGenerator.h"
#include "link/Command.h"
#include "link/TestModes.h"

namespace dp {
namespace {

using Clock = RunClock;
using std::chrono::milliseconds;

// Neighbouring gain codes are 3.2 dB apart in all four step lists.
const double kGainStepRatio = std::pow(10.0, 3.2 / 20.0);
// Both bounds hold for the carried-over first guess as well as for the search. A kind without a
// gain field takes no part: AlignValue leaves the goal's code range untouched and works with code
// 0.
constexpr int kLowestGain = 0;
constexpr int kHighestGain = 7;
// A reading below this part of the target is taken for no signal at all.
constexpr double kNoSignalFraction = 0.05;
// The receiver's test does not transmit: no stretch needs limiting, no rest.
constexpr KeyingLimits kReceiverLimits{milliseconds(24LL * 3600 * 1000), milliseconds(0)};
constexpr const char* kDiscOutput = "DISC";
constexpr const char* kSpeakerOutput = "SPK";
constexpr const char* kMicInput = "MIC";
constexpr const char* kModInput = "MOD";

// One value a table aligns: its name in the plan, its field and record, and the gain code
// field and record that go with it (none for the levels without a step).
struct ValueKind {
    // Matched as text against the selection's fields and the plan's targets, and written into the
    // result rows, so a changed name has to change in all of those together.
    const char* name;
    const Field* value;
    std::uint8_t valueSub;
    const Field* gain = nullptr;
    std::uint8_t gainSub = 0;
    // Tone Mod: the selector record and its ToneSelectTable offset (sub 0: none).
    std::uint8_t selectorSub = 0;
    std::uint16_t selectorOffset = 0;
};

// The field of that name (the names are the tables' own: every lookup finds one).
const Field* F(std::span<const Field> fields, const char* name) {
    for (const Field& field : fields)
        if (std::string_view(field.name) == name) return &field;
    // Reached only when no name matched; it needs a list with at least one field. A misspelt name
    // in the lists below would end up here and address the first field, so each has to match the
    // field table exactly.
    return &fields.front();
}

// The lists are built once and live until the program ends, so pointers to their elements can be
// kept in Wanted and compared by address, as AlignToneMod does. Their order is the order in which
// a point's values are aligned. In the Tx Mod list Limit has to stay last, because MOD and MIC are
// measured with the limit opened.
const std::vector<ValueKind>& KindsOf(TableId table) {
    static const std::vector<ValueKind> txMod{
        {"MOD", F(fields::kTxMod, "MOD Fine"), kSubModFine, F(fields::kTxMod, "MOD Gain"),
         kSubModGain},
        {"MIC", F(fields::kTxMod, "MIC Fine"), kSubMicFine, F(fields::kTxMod, "MIC Gain"),
         kSubMicGain},
        {"Limit", F(fields::kTxMod, "Limit Ctrl"), kSubLimit},
    };
    static const std::vector<ValueKind> toneMod = [] {
        std::vector<ValueKind> kinds;
        const char* columns[] = {"67.0", "91.5", "154.1", "192.8", "254.1", "023N"};
        for (int i = 0; i < 6; ++i) {
            const bool dcs = i == 5;
            // Index 5 is the DCS column, which has its own level and selector records. The
            // selector offsets are two apart: the third tone, "154.1", has i = 2 and so lies at
            // kToneSelectTable + 4. kToneModFields and columns must therefore keep the same order.
            kinds.push_back({kToneModFields[static_cast<std::size_t>(i)],
                             F(fields::kToneMod, columns[i]), dcs ? kSubDcsLevel : kSubToneLevel,
                             nullptr, 0, dcs ? kSubDcsSelect : kSubToneSelect,
                             static_cast<std::uint16_t>(kToneSelectTable + 2 * i)});
        }
        return kinds;
    }();
    static const std::vector<ValueKind> signalMod{
        {"DTMF", F(fields::kSignalMod, "DTMF"), kSubDtmfLevel},
        {"1750", F(fields::kSignalMod, "1750"), kSub1750Level},
    };
    static const std::vector<ValueKind> rxTest{
        {"DISC", F(fields::kRxTest, "DISC Fine"), kSubDiscFine, F(fields::kRxTest, "DISC Gain"),
         kSubDiscGain},
        {"AUDIO", F(fields::kRxTest, "AUDIO Fine"), kSubAudioFine, F(fields::kRxTest, "AUDIO Gain"),
         kSubAudioGain},
    };
    switch (table) {
        case TableId::TxMod: return txMod;
        case TableId::ToneMod: return toneMod;
        case TableId::SignalMod: return signalMod;
        default: return rxTest;
    }
}

const ValueKind& KindNamed(TableId table, const std::string& name) {
    for (const ValueKind& kind : KindsOf(table))
        if (name == kind.name) return kind;
    return KindsOf(table).front();
}

// Dereferences the table's optional plan section, so the section has to be known to exist first.
// RunModulation makes sure of that with SectionPresent before a run is built.
const ModulationTargets& TargetsOf(TableId table, const Plan& plan) {
    switch (table) {
        case TableId::TxMod: return plan.txMod->deviationKhz;
        case TableId::ToneMod: return plan.toneMod->deviationKhz;
        case TableId::SignalMod: return plan.signalMod->deviationKhz;
        default: return plan.rxTest->afMv;
    }
}

// Has the same precondition as TargetsOf. The run keeps the returned reference, so the plan has to
// outlive the run.
const ModulationSearch& SearchOf(TableId table, const Plan& plan) {
    switch (table) {
        case TableId::TxMod: return plan.txMod->search;
        case TableId::ToneMod: return plan.toneMod->search;
        case TableId::SignalMod: return plan.signalMod->search;
        default: return plan.rxTest->search;
    }
}

// Pairs an entry of the KindsOf lists with the plan's target for one band; the pointer refers to
// those lists and owns nothing.
struct Wanted {
    const ValueKind* kind;
    double target;  // kHz, or mV for Rx Test
};

class ModulationRun {
public:
    // The arguments are kept as references and have to outlive the run. The guard's limits depend
    // on the table: the receiver limits for Rx Test, the plan's power section if there is one,
    // otherwise the defaults of KeyingLimits. Only Rx Test hands the guard the signal generator.
    ModulationRun(TableId table, Radio& radio, ModulationRig& rig, const Plan& plan,
                  const ModulationSelection& selection, AlignProgress& progress,
                  const AlignStop& stop, bool measureOnly)
        : table_(table),
          mode_(table == TableId::RxTest ? kModeAnalogRx : kModeTxMod),
          radio_(radio),
          rig_(rig),
          plan_(plan),
          search_(SearchOf(table, plan)),
          selection_(selection),
          progress_(progress),
          stop_(stop),
          measureOnly_(measureOnly),
          guard_(radio, mode_,
                 table == TableId::RxTest ? kReceiverLimits
                 : plan.power             ? KeyingLimits{plan.power->maxKey, plan.power->rest}
                                          : KeyingLimits{},
                 stop, table == TableId::RxTest ? rig.generator : nullptr) {}

    AlignRun Run();

private:
    std::vector<Wanted> WantedAt(const std::string& band) const;
    void Body();
    void AlignTxMod(const TablePoint& point, const std::vector<Wanted>& wanted);
    void AlignToneMod(const TablePoint& point, const std::vector<Wanted>& wanted);
    void AlignSignalMod(const TablePoint& point, const std::vector<Wanted>& wanted);
    void AlignRxTest(const TablePoint& point, const std::vector<Wanted>& wanted);
    // Searches (or reads once) one value at the point, the radio keyed and its input set.
    void AlignValue(const TablePoint& point, const Wanted& wanted);

    LinkStatusCode Timed(const std::function<LinkStatusCode()>& send, int dataBytes);
    LinkStatusCode SendImage(std::uint8_t sub, const Field& field, const TablePoint& point);
    LinkStatusCode SendFreq(const TablePoint& point);
    // The start record, and whether the mode is on; a failure of `values` ends the run.
    void Started(LinkStatusCode start, bool valuesOk, const TablePoint& point, const char* what);
    void Unkey(const TablePoint& point);
    void Instrument(const std::function<void()>& setting);
    void Input(const char* input, const AudioInput& tone);
    double Read();
    // Keyed time for one more reading, or a rest and the page's start again.
    void KeepKeyed(const TablePoint& point);
    // `status`: the failed record's; without it, the link's last.
    [[noreturn]] void LinkFailed(const std::string& what, const TablePoint& point,
                                 LinkStatusCode status) {
        ThrowLinkFailure(what, point.where, radio_.link, status);
    }
    [[noreturn]] void LinkFailed(const std::string& what, const TablePoint& point) {
        LinkFailed(what, point, radio_.link.LinkStatus);
    }
    // Reads the field from the parameter image in memory, not from the radio. The image therefore
    // has to hold what the radio was last sent, which AlignValue sees to by storing before it
    // sends.
    std::uint32_t Stored(const Field& field, const TablePoint& point) const {
        return ReadLE(radio_.data.ParamImage, Address(field, point), field.width);
    }
    void Store(const Field& field, const TablePoint& point, std::uint32_t value) {
        WriteLE(radio_.data.ParamImage, Address(field, point), field.width, value);
    }
    // A field's offset counts from the start of its point's entry: with an entry at 0x0100 and an
    // offset of 4 the field is at 0x0104.
    static std::uint16_t Address(const Field& field, const TablePoint& point) {
        return static_cast<std::uint16_t>(point.entry + field.offset);
    }

    const TableId table_;
    const std::uint8_t mode_;
    Radio& radio_;
    ModulationRig& rig_;
    const Plan& plan_;
    const ModulationSearch& search_;
    const ModulationSelection& selection_;
    AlignProgress& progress_;
    const AlignStop& stop_;
    const bool measureOnly_;
    // Built from mode_, so it has to stay declared after it: members are initialised in the order
    // of their declaration, whatever the constructor's list says.
    KeyingGuard guard_;
    AlignRun run_;
    // The page's start for what is being measured, for keying on after a rest.
    std::function<void()> key_;
    // Per field, the band's last result that is not flagged: where the stored value was and
    // where the unit wanted it. The next point starts from its stored value moved the same way,
    // since a unit differs from the reference set mostly band by band.
    struct Lead {
        // Both settings belong to the same earlier point: what its image held before the search,
        // and what the search settled on.
        LevelSetting stored;
        LevelSetting found;
    };
    std::map<std::string, Lead> leads_;
    std::string leadBand_;
    // Zero until the first reading is done, so the first KeepKeyed of a run reckons with the
    // settling time and the last record alone.
    milliseconds lastReading_{0};
    milliseconds lastExchange_{0};
    // Values changed while being searched (address, width, old), put back on a failure.
    struct Held {
        std::uint16_t address;
        int width;
        std::uint32_t old;
    };
    // Used like a stack: AlignValue adds its entries at the end and takes them off again once the
    // result is applied, while AlignTxMod's entry for the opened limit lies below them. What is
    // left when Run has caught the ending is what was interrupted.
    std::vector<Held> held_;
};

// A kind is left out when it is not selected or when the plan has no target for it in this band.
// The result keeps the order of KindsOf, and it may be empty; Body uses that to drop whole bands.
std::vector<Wanted> ModulationRun::WantedAt(const std::string& band) const {
    std::vector<Wanted> wanted;
    const ModulationTargets& targets = TargetsOf(table_, plan_);
    for (const ValueKind& kind : KindsOf(table_)) {
        if (!Selected(selection_.fields, kind.name)) continue;
        if (const auto target = targets.For(band, kind.name)) wanted.push_back({&kind, *target});
    }
    return wanted;
}

// Counts the exchange whether or not it went through, and leaves the status for the caller to
// judge. The duration is kept because KeepKeyed takes it as the estimate for the next record.
LinkStatusCode ModulationRun::Timed(const std::function<LinkStatusCode()>& send, int dataBytes) {
    const auto start = Clock::now();
    const LinkStatusCode status = send();
    lastExchange_ = Since(start);
    CountRecord(run_.times, lastExchange_, dataBytes);
    return status;
}

// Only the address and the width are passed on, not a value, so a new value has to be in the image
// through Store before this is called.
LinkStatusCode ModulationRun::SendImage(std::uint8_t sub, const Field& field,
                                        const TablePoint& point) {
    return Timed(
        [&] {
            return SendImageRecord(radio_, mode_, sub, static_cast<std::uint8_t>(field.width),
                                   Address(field, point));
        },
        field.width);
}

LinkStatusCode ModulationRun::SendFreq(const TablePoint& point) {
    return Timed([&] { return SendFreqRecord(radio_, mode_, point.freqOffset); }, 4);
}

void ModulationRun::Started(LinkStatusCode start, bool valuesOk, const TablePoint& point,
                            const char* what) {
    // The guard is told of the start before any status is looked at, so that it knows about it
    // even when the next lines throw. Run can then let the radio go through guard_.Release().
    guard_.Started();
    if (start != kLinkOk || !guard_.Keyed())
        LinkFailed(std::string(what) + " failed", point, start);
    // Checked after the start itself, so a failed start is reported in preference to a failed
    // value record. The radio is already keyed here; the exception leads to the release in Run.
    if (!valuesOk) LinkFailed(std::string(what) + " (a value record) failed", point);
}

void ModulationRun::Unkey(const TablePoint& point) {
    if (!EndCounted(guard_, run_.times))
        LinkFailed(mode_ == kModeAnalogRx ? "The test end record was not acknowledged"
                                          : "PTT End was not acknowledged",
                   point, kLinkOk);
}

// The time is added only when the setting returns; an instrument that throws ends the run without
// being counted.
void ModulationRun::Instrument(const std::function<void()>& setting) {
    const auto start = Clock::now();
    setting();
    run_.times.meterSetup += Since(start);
}

// Route, tone and level are set before the output is switched on. When it is already on, as
// between MOD and MIC of one point, it stays on. The plan gives millivolts and the generator takes
// volts: 250 mV is set as 0.25 V.
void ModulationRun::Input(const char* input, const AudioInput& tone) {
    Instrument([&] {
        rig_.audio.SetRoute(input);
        rig_.audio.SetTone(tone.hz);
        rig_.audio.SetLevelVolts(tone.mv / 1000.0);
        if (!rig_.audio.OutputOn()) rig_.audio.SetOutput(true);
    });
}

// Brings the reading into the unit of the plan's targets: 0.3 V becomes 300 mV for Rx Test, 2500
// Hz becomes 2.5 kHz for the other tables. The time it took goes into the next KeepKeyed estimate.
double ModulationRun::Read() {
    const auto start = Clock::now();
    const double reading = table_ == TableId::RxTest ? rig_.meter.ReadAfVolts() * 1000.0
                                                     : rig_.meter.ReadDeviationHz() / 1000.0;
    lastReading_ = Since(start);
    run_.times.reading += lastReading_;
    return reading;
}

void ModulationRun::KeepKeyed(const TablePoint& point) {
    // With 300 ms settling, a last reading of 200 ms and a last record of 50 ms, 550 ms of keyed
    // time have to be left. Otherwise the radio rests before the reading rather than during it.
    const milliseconds needed = search_.settle + lastReading_ + lastExchange_;
    if (guard_.Fits(needed)) return;
    Unkey(point);
    progress_.Resting(guard_.Limits().rest);
    const bool rested = guard_.Rest();
    run_.times.rest = guard_.TotalRest();
    run_.times.rests = guard_.Rests();
    if (!rested) throw RunStopped{};
    // Runs the current page's whole start again. It sends the values from the image, which already
    // holds the setting about to be measured, so the search goes on as if there had been no rest.
    key_();
    // Just after a rest the keyed stretch is as long as it can get. If one reading still does not
    // fit, another rest would not help, so the run ends with the figures that show why.
    if (!guard_.Fits(needed))
        throw RunFailure{"power.max_key_s is too short for one reading (settling " +
                         std::to_string(search_.settle.count()) + " ms, reading " +
                         std::to_string(lastReading_.count()) + " ms)"};
}

// Expects the radio keyed by key_ and the input already chosen. It saves the old values, searches
// or reads once, leaves the result in both the image and the radio, and adds one row. A failure on
// the way is thrown, and Run then puts the saved values back.
void ModulationRun::AlignValue(const TablePoint& point, const Wanted& wanted) {
    const ValueKind& kind = *wanted.kind;
    const Field& valueField = *kind.value;
    const LevelSetting start{kind.gain ? static_cast<int>(Stored(*kind.gain, point)) : 0,
                             static_cast<int>(Stored(valueField, point))};
    // Saved before the first Store, so that there is no moment at which a changed value could not
    // be put back. One entry is added for the value and a second one if the kind has a gain; the
    // same number is taken off at the end.
    held_.push_back(
        {Address(valueField, point), valueField.width, static_cast<std::uint32_t>(start.value)});
    if (kind.gain)
        held_.push_back(
            {Address(*kind.gain, point), kind.gain->width, static_cast<std::uint32_t>(start.code)});
    const milliseconds keyUpBefore = guard_.TotalKeyUp();

    // Holds at this point because the page's start, or the live records after it, sent exactly
    // these values from the image. For this reason the first measurement at the stored setting
    // sends no record.
    LevelSetting live = start;  // what the radio holds now
    // Sends what differs from what the radio holds, each with its page's record.
    const auto apply = [&](const LevelSetting& setting) {
        // Going from code 3, value 100 to code 3, value 120 sends the value record alone. `live`
        // moves on only after both sends went through; a failed one throws before that.
        if (kind.gain && setting.code != live.code) {
            Store(*kind.gain, point, static_cast<std::uint32_t>(setting.code));
            if (SendImage(kind.gainSub, *kind.gain, point) != kLinkOk)
                LinkFailed("The gain record failed", point);
        }
        if (setting.value != live.value) {
            Store(valueField, point, static_cast<std::uint32_t>(setting.value));
            if (SendImage(kind.valueSub, valueField, point) != kLinkOk)
                LinkFailed("The value record failed", point);
        }
        live = setting;
    };
    // The order matters: the setting goes out first, so that KeepKeyed counts with that exchange
    // and a restart sends the new values. The settling wait comes after a possible restart, so a
    // reading is not taken right after keying.
    const MeasureLevel measure = [&](const LevelSetting& setting) {
        CheckStop(stop_);
        apply(setting);
        KeepKeyed(point);
        WaitCounted(stop_, search_.settle, run_.times);
        const double reading = Read();
        progress_.Reading(point.where, kind.name, wanted.target,
                          static_cast<std::uint32_t>(setting.value), reading);
        return reading;
    };

    LevelGoal goal;
    goal.target = wanted.target;
    // A percentage in the plan, an absolute amount for the search: a target of 2.5 kHz at 4
    // percent gives 0.1 kHz either way. The no-signal level for the same target is 0.125 kHz.
    goal.tolerance = wanted.target * search_.tolerancePct / 100.0;
    goal.maxReadings = search_.maxReadings;
    goal.highest = static_cast<int>(valueField.max);
    if (kind.gain) {
        goal.lowestCode = kLowestGain;
        goal.highestCode = kHighestGain;
        goal.codeStepRatio = kGainStepRatio;
    }
    goal.noSignal = wanted.target * kNoSignalFraction;

    LevelOutcome outcome;
    // One reading at the stored setting, for which measure sends nothing. Only a missing signal is
    // flagged here; a reading outside the tolerance stays unflagged and is to be judged from the
    // row.
    if (measureOnly_) {
        outcome.setting = start;
        outcome.reading = measure(start);
        outcome.readings = 1;
        if (outcome.reading <= goal.noSignal) outcome.flag = LevelFlag::NoReading;
    } else {
        LevelSetting guess = start;
        if (const auto lead = leads_.find(kind.name); lead != leads_.end()) {
            const Lead& l = lead->second;
            // The gain moves by the same number of codes, the value by the same ratio. If the
            // earlier point went from code 3, value 100 to code 4, value 120, a point stored as
            // code 3, value 110 starts at code 4 and 110 * 120 / 100 = 132.
            guess.code = std::clamp(start.code + l.found.code - l.stored.code, goal.lowestCode,
                                    goal.highestCode);
            // A stored value of 0 gives no ratio and would divide by zero; the guess then keeps
            // this point's own stored value.
            if (l.stored.value > 0)
                guess.value = static_cast<int>(
                    std::lround(std::clamp(double(start.value) * l.found.value / l.stored.value,
                                           0.0, double(goal.highest))));
        }
        outcome = SearchSteppedLevel(goal, guess, measure);
        // Without a signal the search has learned nothing, so the stored setting is the result and
        // is sent again by the apply below. Other flags keep the setting the search ended on.
        if (outcome.flag == LevelFlag::NoReading) outcome.setting = start;
        // A flagged result is kept out, so a doubtful point does not shift the first guess of
        // those after it; an earlier lead of the band stays in place.
        if (outcome.flag == LevelFlag::None) leads_[kind.name] = {start, outcome.setting};
    }
    // The radio goes on with what was found: the next value of the point builds on it.
    apply(outcome.setting);
    // Only after the last apply went through is the result final. From here on a later failure no
    // longer undoes this value, whereas a failure in that apply still puts the old one back.
    held_.resize(held_.size() - (kind.gain ? 2 : 1));

    AlignRow row = RowAt(point.where, kind.name);
    row.target = wanted.target;
    row.tolerance = search_.tolerancePct;
    row.oldValue = static_cast<std::uint32_t>(start.value);
    row.newValue = static_cast<std::uint32_t>(outcome.setting.value);
    row.address = Address(valueField, point);
    row.valueBytes = valueField.width;
    if (kind.gain) {
        row.oldGain = static_cast<std::uint32_t>(start.code);
        row.newGain = static_cast<std::uint32_t>(outcome.setting.code);
        row.gainAddress = Address(*kind.gain, point);
    }
    row.measured = outcome.reading;
    row.readings = outcome.readings;
    // Covers this value's share only, from its entry into AlignValue, and spans rests and restarts
    // in between. The receiver test does not transmit and so reports 0.
    row.keyUpMs = mode_ == kModeTxMod ? (guard_.TotalKeyUp() - keyUpBefore).count() : 0;
    row.flag = LevelFlagName(outcome.flag);
    run_.rows.push_back(row);
    progress_.ValueFound(row);
}

// The Tx Mod page's PTT Start: the frequency, then (when that went through) the five values and
// the PTT start whatever their outcome.
void ModulationRun::AlignTxMod(const TablePoint& point, const std::vector<Wanted>& wanted) {
    const auto& tx = *plan_.txMod;
    const Field& limit = *KindNamed(TableId::TxMod, "Limit").value;
    const auto has = [&](const char* name) {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const Wanted& w) { return std::string(w.kind->name) == name; });
    };
    // Read before the image is overwritten with the maximum; both ways of closing the limit again
    // below depend on this copy.
    const std::uint32_t storedLimit = Stored(limit, point);
    // MOD and MIC are measured with the limiter out of the way.
    bool opened = has("MOD") || has("MIC");
    // With Limit as the only wanted value nothing is opened, and the page starts with the stored
    // limit right away.
    if (opened) {
        held_.push_back({Address(limit, point), limit.width, storedLimit});
        Store(limit, point, static_cast<std::uint32_t>(limit.max));
    }
    // Captures this function's locals by reference, so it may be called only while the function
    // runs; each page sets its own before keying.
    key_ = [&] {
        CheckStop(stop_);
        if (SendFreq(point) != kLinkOk) LinkFailed("PTT Start (frequency record) failed", point);
        bool ok = true;
        const std::pair<const char*, std::uint8_t> records[] = {{"MIC Gain", kSubMicGain},
                                                                {"MOD Gain", kSubModGain},
                                                                {"MIC Fine", kSubMicFine},
                                                                {"MOD Fine", kSubModFine},
                                                                {"Limit Ctrl", kSubLimit}};
        // `&=` does not stop at the first failure as `&&` would: all five records are sent, and
        // Started judges them together.
        for (const auto& [name, sub] : records)
            ok &= SendImage(sub, *F(fields::kTxMod, name), point) == kLinkOk;
        Started(Timed([&] { return SendPttStart(radio_, mode_); }, 1), ok, point, "PTT Start");
    };
    key_();
    for (const Wanted& value : wanted) {
        const std::string name = value.kind->name;
        if (name == "Limit" && opened) {
            // The limit searched from its stored value, the radio told so first.
            Store(limit, point, storedLimit);
            // The limit's entry is the first one, since it was added while the list was empty and
            // AlignValue has taken its own off the end. AlignValue adds a new entry for the
            // limit's own search.
            held_.erase(held_.begin());
            if (SendImage(kSubLimit, limit, point) != kLinkOk)
                LinkFailed("The limit record failed", point);
            opened = false;
        }
        Input(name == "MOD" ? kModInput : kMicInput, name == "MOD"   ? tx.modInput
                                                     : name == "MIC" ? tx.micInput
                                                                     : tx.limitInput);
        AlignValue(point, value);
    }
    // True only if Limit was not among the wanted values. The old limit goes back into the image
    // without a record to the radio; the list holds nothing but that entry, so it can be cleared.
    if (opened) {
        Store(limit, point, storedLimit);
        held_.clear();
    }
    Instrument([&] { rig_.audio.SetOutput(false); });
    Unkey(point);
}

// The Tone Mod page's PTT Start for the first tone's column: frequency, selector, level and
// the PTT start, each tried whatever the one before did; the other tones follow live with
// their selector and level records.
void ModulationRun::AlignToneMod(const TablePoint& point, const std::vector<Wanted>& wanted) {
    // Captured by reference in both selector and key_. When the loop moves it on, a restart after
    // a rest keys with the tone being measured, not with the first one.
    const ValueKind* tone = wanted.front().kind;
    const auto selector = [&] {
        return Timed(
            [&] {
                return SendFreqBlockRecord(radio_, mode_, tone->selectorSub, kToneSelectorLength,
                                           tone->selectorOffset);
            },
            kToneSelectorLength);
    };
    key_ = [&] {
        CheckStop(stop_);
        const LinkStatusCode freq = SendFreq(point);
        const LinkStatusCode select = selector();
        const LinkStatusCode level = SendImage(tone->valueSub, *tone->value, point);
        Started(Timed([&] { return SendPttStart(radio_, mode_); }, 1),
                freq == kLinkOk && select == kLinkOk && level == kLinkOk, point, "PTT Start");
    };
    key_();
    for (const Wanted& value : wanted) {
        // The first tone is skipped because key_ has already sent its selector and level. For the
        // others the pointer has to move before selector() is called, which reads it.
        if (value.kind != tone) {
            tone = value.kind;
            if (selector() != kLinkOk) LinkFailed("The tone selector record failed", point);
            if (SendImage(tone->valueSub, *tone->value, point) != kLinkOk)
                LinkFailed("The tone level record failed", point);
        }
        AlignValue(point, value);
    }
    Unkey(point);
}

// PTT DTMF and PTT 1750: the frequency, then (when that went through) the level, the DTMF code
// for DTMF, and the PTT start; the radio let go between the two.
void ModulationRun::AlignSignalMod(const TablePoint& point, const std::vector<Wanted>& wanted) {
    for (const Wanted& value : wanted) {
        const bool dtmf = std::string(value.kind->name) == "DTMF";
        // Built anew for each value, since the start records differ; it refers to the loop's own
        // variables and is used only until this value is done. A rest within AlignValue repeats
        // the same page's start.
        key_ = [&] {
            CheckStop(stop_);
            if (SendFreq(point) != kLinkOk)
                LinkFailed(dtmf ? "PTT DTMF (frequency record) failed"
                                : "PTT 1750 (frequency record) failed",
                           point);
            bool ok = SendImage(value.kind->valueSub, *value.kind->value, point) == kLinkOk;
            // The code record is sent even if the level record failed, because `&=` evaluates its
            // right side regardless of `ok`.
            if (dtmf)
                ok &= Timed(
                          [&] {
                              return SendFreqBlockRecord(radio_, mode_, kSubDtmfCode,
                                                         kDtmfCodeLength, kDtmfCode);
                          },
                          kDtmfCodeLength) == kLinkOk;
            Started(Timed([&] { return SendPttStart(radio_, mode_); }, 1), ok, point,
                    dtmf ? "PTT DTMF" : "PTT 1750");
        };
        key_();
        AlignValue(point, value);
        Unkey(point);
    }
}

// The Rx Test page's Test: the frequency, then (when that went through) the two gains, the two
// fine levels and the test start, one after the other whatever their outcome.
void ModulationRun::AlignRxTest(const TablePoint& point, const std::vector<Wanted>& wanted) {
    const RxTestPlan& rx = *plan_.rxTest;
    // Body has already ended the run if there is no generator, so the pointer can be dereferenced
    // here.
    SignalGenerator& generator = *rig_.generator;
    // The signal is on before the test starts, so the receiver has it from the first settling wait
    // on. The loss is looked up per band, the frequency is set per point.
    Instrument([&] {
        generator.SetLossDb(ReceiverLossDb(plan_.instruments.generator->loss, point.where.band));
        generator.SetFrequency(point.hz);
        generator.SetLevelDbm(rx.levelDbm);
        generator.SetOutput(true);
    });
    key_ = [&] {
        CheckStop(stop_);
        if (SendFreq(point) != kLinkOk) LinkFailed("Test (frequency record) failed", point);
        bool ok = true;
        ok &= SendImage(kSubDiscGain, *F(fields::kRxTest, "DISC Gain"), point) == kLinkOk;
        ok &= SendImage(kSubAudioGain, *F(fields::kRxTest, "AUDIO Gain"), point) == kLinkOk;
        ok &= SendImage(kSubDiscFine, *F(fields::kRxTest, "DISC Fine"), point) == kLinkOk;
        ok &= SendImage(kSubAudioFine, *F(fields::kRxTest, "AUDIO Fine"), point) == kLinkOk;
        Started(Timed([&] { return SendTestRecord(radio_, mode_, kTestStart); }, 1), ok, point,
                "Test");
    };
    key_();
    for (const Wanted& value : wanted) {
        const bool disc = std::string(value.kind->name) == "DISC";
        // One test start serves both outputs: between the values only the meter's input changes,
        // and the radio stays in the test.
        Instrument([&] { rig_.meter.SelectAfInput(disc ? kDiscOutput : kSpeakerOutput); });
        AlignValue(point, value);
    }
    Unkey(point);
    Instrument([&] { generator.SetOutput(false); });
}

void ModulationRun::Body() {
    // A band takes part only if it is selected and has at least one value to align. The align
    // functions rely on the second condition; AlignToneMod takes wanted.front() without asking.
    const auto wanted = [&](const std::string& band) {
        return Selected(selection_.bands, band) && !WantedAt(band).empty();
    };
    const std::vector<TablePoint> points = TablePoints(radio_.data.FreqBlock, table_, wanted);
    int values = 0;
    for (const TablePoint& point : points)
        values += static_cast<int>(WantedAt(point.where.band).size());
    progress_.Planned(static_cast<int>(points.size()), values);
    // With nothing to do the run ends before any instrument is set or the radio is keyed.
    if (points.empty()) return;
    Instrument([&] { rig_.audio.SetOutput(false); });
    if (table_ == TableId::RxTest) {
        if (rig_.generator == nullptr)
            throw RunFailure{"Rx Test needs the signal generator: instruments.generator"};
        // Tone and deviation are the same for all points and set once; AlignRxTest sets only what
        // changes with the point. The plan's kHz become Hz: 3 kHz is set as 3000.
        Instrument([&] {
            rig_.generator->SetFm(plan_.rxTest->toneHz, plan_.rxTest->deviationKhz * 1000.0);
            rig_.generator->SetFmOn(true);
        });
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TablePoint& point = points[i];
        CheckStop(stop_);
        progress_.PointStarted(point.where, static_cast<int>(i), static_cast<int>(points.size()));
        const std::vector<Wanted> here = WantedAt(point.where.band);
        // Leads hold within one band only. At the first point of the next band the search starts
        // from the stored values again.
        if (point.where.band != leadBand_) {
            leads_.clear();
            leadBand_ = point.where.band;
        }
        const milliseconds keyUpBefore = guard_.TotalKeyUp();
        // The meter is tuned before the radio is keyed, so tuning takes no keyed time. Rx Test
        // measures audio and needs no tuning.
        if (table_ != TableId::RxTest) Instrument([&] { rig_.meter.SetFrequency(point.hz); });
        switch (table_) {
            case TableId::TxMod: AlignTxMod(point, here); break;
            case TableId::ToneMod: AlignToneMod(point, here); break;
            case TableId::SignalMod: AlignSignalMod(point, here); break;
            default: AlignRxTest(point, here); break;
        }
        if (mode_ == kModeTxMod)
            run_.times.keyUpPerPoint.push_back(guard_.TotalKeyUp() - keyUpBefore);
    }
}

// However Body ends, the steps after the catch run in a fixed order: the image is put back, the
// radio is let go, the generators go off, then the outcome is settled. A fault in switching an
// instrument off therefore cannot keep the radio keyed.
AlignRun ModulationRun::Run() {
    const auto begin = Clock::now();
    try {
        NoteEnding(run_, stop_, [&] { Body(); });
    } catch (const std::exception& error) {
        // Nothing else is expected; whatever it is ends the run as a failure, the radio let go.
        run_.failure = std::string("unexpected: ") + error.what();
    }
    // Goes backwards so that, should an address be listed twice, the value saved first is the one
    // that remains. After a completed run the list is empty. Only the image is written; values of
    // finished rows stay as found.
    for (auto held = held_.rbegin(); held != held_.rend(); ++held)
        WriteLE(radio_.data.ParamImage, held->address, held->width, held->old);
    guard_.Release();
    // Both generators off on every way out; the first failure is the one reported.
    std::string offFailure;
    // Caught on its own, so that a failing audio generator does not keep the signal generator
    // below from being switched off.
    try {
        rig_.audio.SetOutput(false);
    } catch (const std::exception& error) {
        offFailure = std::string("the audio generator's output may still be on: ") + error.what();
    }
    if (rig_.generator != nullptr && table_ == TableId::RxTest) {
        try {
            rig_.generator->SetOutput(false);
            rig_.generator->SetFmOn(false);
        } catch (const std::exception& error) {
            if (offFailure.empty())
                offFailure = std::string("the generator's output may still be on: ") + error.what();
        }
    }
    // Reported only when the run has neither failed nor been stopped; an earlier ending tells more
    // and is kept.
    if (run_.failure.empty() && !run_.stopped && !offFailure.empty()) {
        run_.failure = offFailure;
        run_.finished = false;
    }
    // Looked at after Release, which was the last try to end a start. Unlike the output failures
    // this is reported for a stopped run too, since the user has to know that the radio may still
    // be on.
    if (!radio_.link.OutstandingStarts.empty() && run_.failure.empty()) {
        run_.failure = mode_ == kModeAnalogRx
                           ? "the radio did not acknowledge the test end record: it may still be "
                             "in the Analog Rx test mode"
                           : "the radio did not acknowledge PTT End: it may still be keyed";
        run_.finished = false;
    }
    // Taken again from the guard, so that a rest broken off by a stop is included.
    run_.times.rest = guard_.TotalRest();
    run_.times.rests = guard_.Rests();
    run_.summary = Summarize(run_.rows, Since(begin));
    return run_;
}

// Answers for the four tables this code aligns; any other table counts as having no section and is
// turned away by RunModulation.
bool SectionPresent(TableId table, const Plan& plan) {
    switch (table) {
        case TableId::TxMod: return plan.txMod.has_value();
        case TableId::ToneMod: return plan.toneMod.has_value();
        case TableId::SignalMod: return plan.signalMod.has_value();
        case TableId::RxTest: return plan.rxTest.has_value();
        default: return false;
    }
}

AlignRun RunModulation(TableId table, Radio& radio, ModulationRig& rig, const Plan& plan,
                       const ModulationSelection& selection, AlignProgress& progress,
                       const AlignStop& stop, bool measureOnly) {
    // Has to come before the run is built: its constructor already dereferences the section
    // through SearchOf.
    if (!SectionPresent(table, plan)) {
        AlignRun missing;
        missing.failure = std::string("the plan has no section for the ") + TableName(table) +
                          " table: nothing was keyed";
        return missing;
    }
    ModulationRun run(table, radio, rig, plan, selection, progress, stop, measureOnly);
    return run.Run();
}

}  // namespace

// Returns nullopt when all names are known, otherwise a message about the first one that is not.
// Bands are checked before fields, so with both wrong the band is named.
std::optional<std::string> CheckModulationSelection(TableId table,
                                                    const ModulationSelection& selection) {
    for (const std::string& band : selection.bands)
        if (!IsBandWithPoints(table, band))
            return "no band \"" + band + "\" in the " + TableName(table) + " table";
    const std::vector<std::string> names = ModulationFields(table);
    for (const std::string& field : selection.fields) {
        if (std::find(names.begin(), names.end(), field) != names.end()) continue;
        std::string known;
        for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
        return "no field \"" + field + "\" (" + known + ")";
    }
    return std::nullopt;
}

const char* ModulationCommandWord(TableId table) {
    switch (table) {
        case TableId::TxMod: return "tx-mod";
        case TableId::ToneMod: return "tone-mod";
        case TableId::SignalMod: return "signal-mod";
        default: return "rx-test";
    }
}

// Finds the stretch of bytes within one entry that covers the table's values and gains. Fields at
// offset 4 with width 1 and at offset 10 with width 2 give first 4 and length 8; bytes lying
// between them are part of the span.
EntrySpan ModulationSpan(TableId table) {
    int first = 0x10000;
    int end = 0;
    for (const ValueKind& kind : KindsOf(table))
        for (const Field* field : {kind.value, kind.gain})
            if (field != nullptr) {
                first = std::min(first, static_cast<int>(field->offset));
                end = std::max(end, static_cast<int>(field->offset + field->width));
            }
    return {first, end - first};
}

// Finds a result row's place in the image again from its names and point number alone. Unknown
// table, field or band names and points outside the band give nullopt; `gain` stays unset for
// kinds without a step.
std::optional<ModulationValueAt> ModulationValueAddress(const AlignRow& row) {
    for (const TableId id : kModulationTables) {
        if (row.table != TableName(id)) continue;
        const BandTable& table = CalibTable(id);
        for (const ValueKind& kind : KindsOf(id)) {
            if (row.field != kind.name) continue;
            for (std::size_t band = 0; band < table.bands.size(); ++band) {
                if (row.band != table.bands[band].name || row.point < 1 ||
                    row.point > table.counts[band])
                    continue;
                // Points count from 1: with a band base of 0x0200 and entries of 16 bytes, point 3
                // begins at 0x0220.
                const int entry = table.imageBases[band] + table.entrySize * (row.point - 1);
                ModulationValueAt at;
                at.value = static_cast<std::uint16_t>(entry + kind.value->offset);
                at.width = kind.value->width;
                if (kind.gain) at.gain = static_cast<std::uint16_t>(entry + kind.gain->offset);
                return at;
            }
        }
    }
    return std::nullopt;
}

const ResultColumns& ModulationColumns(TableId table) {
    return table == TableId::RxTest ? kAfLevelColumns : kDeviationColumns;
}

AlignRun AlignModulation(TableId table, Radio& radio, ModulationRig& rig, const Plan& plan,
                         const ModulationSelection& selection, AlignProgress& progress,
                         const AlignStop& stop) {
    return RunModulation(table, radio, rig, plan, selection, progress, stop, false);
}

AlignRun MeasureModulation(TableId table, Radio& radio, ModulationRig& rig, const Plan& plan,
                           const ModulationSelection& selection, AlignProgress& progress,
                           const AlignStop& stop) {
    // Goes through the same keying and page starts as an alignment, but the measured values keep
    // their stored settings. On the Tx Mod page the limit is still opened for MOD and MIC and put
    // back afterwards.
    return RunModulation(table, radio, rig, plan, selection, progress, stop, true);
}

}  // namespace dp
