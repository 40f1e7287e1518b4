// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/TestSetModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "sim/NearestSection.h"
#include "sim/Readings.h"
#include "sim/SplitMix.h"

namespace sim {
namespace {

using Seconds = std::chrono::duration<double>;

// These bytes are compared with the radio's mode and also form the upper half of a setting's key:
// 0x40 with sub-command 0x22 is looked up as 0x4022.
constexpr std::uint8_t kCmdPower = 0x40;
constexpr std::uint8_t kCmdRxTuning = 0x41;
constexpr std::uint8_t kCmdSqlRssi = 0x42;
constexpr std::uint8_t kSubLevel = 0x22;
constexpr std::uint8_t kSubTuning = 0x20;
constexpr std::uint8_t kNarrow = 0xFF;
constexpr std::uint8_t kRightSide = 1;

// The power amplifier's sections: each has its own saturated power and its own half-power
// level byte. A frequency outside every section is served by the nearest one.
struct AmplifierSection {
    double lowMHz;
    double highMHz;
    double saturatedWatts;
    double halfByte;  // the byte at which the output is half of saturation
};
// A row's index is part of the key for its unit-to-unit spreads, so reordering the rows or
// inserting one changes the radio that a given seed yields.
constexpr std::array<AmplifierSection, 7> kSections{{
    {20, 88, 40, 130},
    {108, 134, 8, 140},
    {134, 180, 50, 120},
    {220, 260, 35, 125},
    {320, 400, 40, 135},
    {400, 512, 40, 140},
    {750, 950, 15, 150},
}};
constexpr double kTiltDb = 1.5;               // less at a section's upper edge
// Spread() runs from -1 to 1, so this is the largest shift either way: 50 W becomes anything from
// about 31.5 to 79 W.
constexpr double kUnitSpreadDb = 2.0;         // saturated power, unit to unit
constexpr double kUnitHalfByteSpread = 0.08;  // the curve's knee, unit to unit
constexpr double kPointSpreadDb = 0.3;        // from point to point
constexpr double kReadingNoiseDb = 0.02;
// A standard deviation around zero, so a reading without a carrier may be slightly negative.
constexpr double kMeterZeroNoiseWatts = 1e-6;
// Heating follows the output with these time constants; load 1 is this many watts.
constexpr double kHeatingSeconds = 120;
constexpr double kCoolingSeconds = 60;
constexpr double kFullLoadWatts = 50;

// The receiver: channel pass band (half of it) and noise floor per bandwidth.
constexpr double kWideHalfChannelHz = 10e3;
constexpr double kNarrowHalfChannelHz = 5e3;
constexpr double kWideFloorDbm = -122;
constexpr double kNarrowFloorDbm = -125;
constexpr double kFloorSpreadDb = 2;
// RSSI: counts at -130 dBm, then kRssiCountsPerDb; flattens above kRssiKnee.
constexpr double kRssiBaseDbm = -130;
constexpr double kRssiBaseCounts = 400;
constexpr double kRssiOffsetSpread = 150;
constexpr double kRssiNarrowShift = -60;
constexpr double kRssiKnee = 12000;
constexpr double kRssiNoiseCounts = 3;
// SQL: quieting over about 25 dB of signal-to-noise ratio, then a slow rise to 60 dB.
constexpr double kSqlBaseCounts = 800;
constexpr double kSqlOffsetSpread = 200;
constexpr double kSqlNarrowShift = 300;
constexpr double kSqlQuietingCounts = 2500;
constexpr double kSqlCountsPerDbAbove = 15;
constexpr double kSqlTopSnrDb = 60;
constexpr double kSqlNoiseCounts = 4;
// A double, so that std::clamp in Counts() gets three arguments of one type.
constexpr double kMaxCounts = kMaxReading;
// SINAD: FM gains this much over the pre-detector ratio; distortion limits it to 40 dB.
constexpr double kFmGainDb = 5;
// The ratio cannot exceed 1 / 1e-4 = 10000, which is the 40 dB.
constexpr double kDistortionRatio = 1e-4;
constexpr double kSinadNoiseDb = 0.15;
constexpr double kHissSinadDb = 0.3;
// The front end's tuning: optimum over the section, spread per unit, detuning parabola.
constexpr double kTuningAtLowEdge = 250;
constexpr double kTuningOverSection = 500;
constexpr double kTuningSpread = 80;
constexpr double kDetuneDbAtStep = 10;  // lost at kDetuneStep away from the optimum
constexpr double kDetuneStep = 120;
// Reached about 294 steps from the optimum, where 10 * (294 / 120)^2 is 60.
constexpr double kMaxDetuneDb = 60;
constexpr int kMaxTuning = 0x3FF;

// What each Spread draws; one value each so that the draws do not follow one another.
enum SpreadOf : std::uint64_t {
    // The numbers go into the hash. Add new ones at the end, since renumbering changes every value
    // drawn for an existing seed.
    kSpreadSaturation = 1,
    kSpreadHalfByte,
    kSpreadPoint,
    kSpreadFloor,
    kSpreadRssi,
    kSpreadSql,
    kSpreadTuning,
};

// Returns a reference into kSections itself; TransmitterWatts works out the row's index from its
// address.
const AmplifierSection& SectionOf(double mhz) { return kSections[NearestSection(kSections, mhz)]; }

// 0 at the lower edge, 1 at the upper; a frequency outside the section counts as its nearer edge.
// 157 MHz in 134 to 180 gives 23 / 46 = 0.5.
double PositionIn(const AmplifierSection& section, double mhz) {
    return std::clamp((mhz - section.lowMHz) / (section.highMHz - section.lowMHz), 0.0, 1.0);
}

double FromDb(double db) { return std::pow(10.0, db / 10.0); }
double ToDb(double ratio) { return 10.0 * std::log10(ratio); }

// Null when the radio has not been given this setting. The pointer leads into `state` and must not
// outlive it.
const std::vector<std::uint8_t>* Setting(const RadioModel::TestState& state, std::uint8_t cmd,
                                         std::uint8_t sub) {
    const auto key = static_cast<std::uint16_t>(cmd << 8 | sub);
    for (const auto& [k, data] : state.settings) {
        if (k == key) return &data;
    }
    return nullptr;
}

// Clamped before the conversion, so that noise below zero cannot wrap round to a large count.
std::uint16_t Counts(double value) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0, kMaxCounts)));
}

}  // namespace

TestSetModel::TestSetModel(std::uint64_t seed)
    : seed_(seed), noise_(SplitMix(seed)), modulation_(seed) {}

TestSetModel::TestSetModel(std::uint64_t seed, std::uint64_t lot)
    : seed_(seed), lot_(lot), noise_(SplitMix(seed)), modulation_(seed) {}

// Depends on nothing but its arguments, the seed and the lot, so a unit keeps its traits however
// often and in whatever order they are asked for. Measurement noise comes from noise_ instead and
// moves on with each draw.
double TestSetModel::Spread(std::uint64_t what, std::uint64_t a, std::uint64_t b) const {
    const auto draw = [&](std::uint64_t from) {
        const std::uint64_t h = SplitMix(SplitMix(SplitMix(from ^ what) ^ a) ^ b);
        // The upper 53 bits fit a double exactly; divided by 2^52 they cover 0 to just under 2,
        // and so -1 to just under 1.
        return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
    };
    if (!lot_) return draw(seed_);
    // The lot's draws must differ from those of the unit with the same seed.
    const double lot = draw(SplitMix(*lot_ ^ 0x4C4F54ull));
    // Units of one lot share the first term and differ only in the second, the draw from their own
    // seed.
    return std::clamp((1.0 - kOwnShareInLot) * lot + kOwnShareInLot * draw(seed_), -1.0, 1.0);
}

double TestSetModel::Gaussian(double sigma) {
    return std::normal_distribution<double>(0.0, sigma)(noise_);
}

// A square-law curve that levels off at saturation. Leaving the spreads out, 157 MHz has 50 W less
// 0.75 dB of tilt, about 42 W; level byte 120 gives x = 1 and half of that, 21 W, and byte 240
// gives x = 2 and four fifths, 34 W.
double TestSetModel::TransmitterWatts(std::uint32_t frequency10Hz, int levelByte) const {
    const double mhz = frequency10Hz / 1e5;
    const AmplifierSection& section = SectionOf(mhz);
    const auto sectionKey = static_cast<std::uint64_t>(&section - kSections.data());
    const double saturationDb = ToDb(section.saturatedWatts) - kTiltDb * PositionIn(section, mhz) +
                                kUnitSpreadDb * Spread(kSpreadSaturation, sectionKey) +
                                kPointSpreadDb * Spread(kSpreadPoint, frequency10Hz);
    const double halfByte =
        section.halfByte * (1.0 + kUnitHalfByteSpread * Spread(kSpreadHalfByte, sectionKey));
    // x is squared below, so a negative byte would produce power if it were not held at 0.
    const double x = std::max(levelByte, 0) / halfByte;
    return FromDb(saturationDb) * x * x / (1.0 + x * x);
}

int TestSetModel::OptimumTuning(std::uint32_t frequency10Hz, std::uint8_t side) const {
    const double mhz = frequency10Hz / 1e5;
    const double optimum = kTuningAtLowEdge + kTuningOverSection * PositionIn(SectionOf(mhz), mhz) +
                           kTuningSpread * Spread(kSpreadTuning, frequency10Hz, side);
    return std::clamp(static_cast<int>(std::lround(optimum)), 0, kMaxTuning);
}

void TestSetModel::RadioChanged(const RadioModel::TestState& state, Clock::time_point now) {
    modulation_.RadioChanged(state, now);
    // Must come before the fields change: it books the heat up to now under the old keying and
    // power.
    Warm(now);
    // What the meter showed until now. A change that arrives while the last one is still settling
    // carries the older power on.
    const double before = now - changedAt_ < kSettle ? previousWatts_ : targetWatts_;
    keyed_ = state.mode == kCmdPower && state.ptt;
    // 0 means not receiving, for which SignalDbm() reports no signal.
    rxMode_ =
        (state.mode == kCmdRxTuning || state.mode == kCmdSqlRssi) && !state.ptt ? state.mode : 0;
    frequency10Hz_ = DecodeBcdFrequency(state.freq);
    side_ = state.side == kRightSide ? kRightSide : 0;
    narrow_ = state.bandwidth == kNarrow;
    // A state without a level setting leaves the last known byte in force.
    if (const auto* level = Setting(state, kCmdPower, kSubLevel); level && !level->empty())
        levelByte_ = level->front();
    if (const auto* tuning = Setting(state, kCmdRxTuning, kSubTuning);
        tuning && tuning->size() >= 2)
        tuning_ = (*tuning)[0] | ((*tuning)[1] << 8);

    const double target = keyed_ ? TransmitterWatts(frequency10Hz_, levelByte_) : 0.0;
    // An unchanged target leaves changedAt_ alone; otherwise every frame received while keyed
    // would start the settling time again.
    if (target != targetWatts_) {
        // The meter sees a new power only once the power loop has settled; unkeyed, the
        // carrier is gone at once.
        previousWatts_ = keyed_ ? before : 0.0;
        targetWatts_ = target;
        changedAt_ = now;
    }
}

void TestSetModel::SetGenerator(double frequencyHz, double levelDbm, bool outputOn) {
    generatorHz_ = frequencyHz;
    generatorDbm_ = levelDbm;
    generatorOn_ = outputOn;
}

// Moves heat_ towards the present load by a first-order lag. From cold, 120 s at 50 W reach 0.63,
// and 60 s unkeyed bring that down to 0.23. Under a constant load the result does not depend on
// how often it is called.
void TestSetModel::Warm(Clock::time_point now) {
    // The default time point marks the first call, which only starts the clock.
    if (warmedAt_ == Clock::time_point{}) warmedAt_ = now;
    const double dt = std::max(Seconds(now - warmedAt_).count(), 0.0);
    warmedAt_ = now;
    const double raw = now - changedAt_ < kSettle ? previousWatts_ : targetWatts_;
    const double load = keyed_ ? std::clamp(raw / kFullLoadWatts, 0.0, 1.0) : 0.0;
    const double tau = load > heat_ ? kHeatingSeconds : kCoolingSeconds;
    heat_ += (load - heat_) * (1.0 - std::exp(-dt / tau));
}

double TestSetModel::OutputWatts(Clock::time_point now) {
    Warm(now);
    const double raw = now - changedAt_ < kSettle ? previousWatts_ : targetWatts_;
    return raw * (1.0 - kDroopAtFullHeat * heat_);
}

// Output power plus the sensor's error for being set to another frequency than the carrier's; one
// octave off costs kSensorErrorPerOctave dB in either direction.
double TestSetModel::MeterWatts(Clock::time_point now) {
    const double watts = OutputWatts(now);
    if (watts <= 0) return Gaussian(kMeterZeroNoiseWatts);
    double errorDb = 0;
    const double transmitHz = frequency10Hz_ * 10.0;
    if (transmitHz > 0 && meterFrequencyHz_ > 0)
        errorDb = -kSensorErrorPerOctave * std::fabs(std::log2(transmitHz / meterFrequencyHz_));
    return watts * FromDb(errorDb + Gaussian(kReadingNoiseDb));
}

double TestSetModel::NoiseFloorDbm() const {
    return (narrow_ ? kNarrowFloorDbm : kWideFloorDbm) +
           kFloorSpreadDb * Spread(kSpreadFloor, frequency10Hz_, side_);
}

// Minus infinity stands for no signal: FromDb() turns it into 0, so callers can add powers without
// a special case.
double TestSetModel::SignalDbm() const {
    const double halfChannel = narrow_ ? kNarrowHalfChannelHz : kWideHalfChannelHz;
    if (!generatorOn_ || rxMode_ == 0 ||
        std::fabs(generatorHz_ - frequency10Hz_ * 10.0) > halfChannel)
        return -std::numeric_limits<double>::infinity();
    return generatorDbm_;
}

std::uint16_t TestSetModel::RssiReading(Clock::time_point) {
    // Powers add in linear units: with no signal the sum is the floor, and a signal equal to the
    // floor reads 3 dB above it.
    const double totalDbm = ToDb(FromDb(SignalDbm()) + FromDb(NoiseFloorDbm()));
    double counts = kRssiBaseCounts +
                    kRssiOffsetSpread * Spread(kSpreadRssi, frequency10Hz_, side_) +
                    (narrow_ ? kRssiNarrowShift : 0) + kRssiCountsPerDb * (totalDbm - kRssiBaseDbm);
    if (counts > kRssiKnee) {
        const double room = kMaxCounts - kRssiKnee;
        // Joins the straight line at the knee with the same slope and then approaches kMaxCounts
        // without passing it.
        counts = kRssiKnee + room * (1.0 - std::exp(-(counts - kRssiKnee) / room));
    }
    return Counts(counts + Gaussian(kRssiNoiseCounts));
}

std::uint16_t TestSetModel::SquelchReading(Clock::time_point) {
    const double snrDb = SignalDbm() - NoiseFloorDbm();
    const double snr = FromDb(snrDb);
    // At 0 dB this is 0.5, or 1250 counts; at 20 dB it is 0.99, and the slow rise adds 20 * 15 =
    // 300.
    const double quieting = std::isfinite(snrDb) ? snr / (1.0 + snr) : 0.0;
    const double above = std::isfinite(snrDb) ? std::clamp(snrDb, 0.0, kSqlTopSnrDb) : 0.0;
    const double counts = kSqlBaseCounts +
                          kSqlOffsetSpread * Spread(kSpreadSql, frequency10Hz_, side_) +
                          (narrow_ ? kSqlNarrowShift : 0) + kSqlQuietingCounts * quieting +
                          kSqlCountsPerDbAbove * above;
    return Counts(counts + Gaussian(kSqlNoiseCounts));
}

double TestSetModel::SinadDb(Clock::time_point) {
    if (rxMode_ != kCmdRxTuning) return std::fabs(Gaussian(kHissSinadDb));
    // Dividing by a double keeps the fraction: 60 steps off is 0.5 and costs 2.5 dB.
    const double away = (tuning_ - OptimumTuning(frequency10Hz_, side_)) / kDetuneStep;
    const double detuneDb = std::min(kDetuneDbAtStep * away * away, kMaxDetuneDb);
    const double s = FromDb(SignalDbm() - detuneDb - NoiseFloorDbm() + kFmGainDb);
    // With no signal s is 0 and the result 0 dB. At -110 dBm over a -122 dBm floor, on the
    // optimum, s is 17 dB and so nearly is the result; at s = 10000 distortion has cut it to 37
    // dB.
    const double sinad = ToDb(1.0 + s / (1.0 + s * kDistortionRatio));
    return std::max(sinad + Gaussian(kSinadNoiseDb), 0.0);
}

}  // namespace sim
