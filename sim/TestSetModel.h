// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a radio test set connected to the virtual radio measures: the transmitter's output
// power on its meter, and the receiver's response (SQL and RSSI readings, SINAD) to its
// generator. A physical model of one radio unit, with the unit's own spread drawn from a seed
// (and, for a unit of a lot, mostly from the lot's), so that an alignment has to find its values
// by measuring them. Nothing outside sim/ reads these curves or constants. The deviation meter
// and AF level meter have their own model (ModulationModel.h), fed with the same radio frames.
//
// Transmitter (keyed in the Power test mode, {0x40, 0xFE, 1, 0x00}; the level byte is the last
// {0x40, 0x22, 1, byte}, the frequency the last {cmd, 0x00, 4, point}):
//   P(b) = Psat * x^2 / (1 + x^2), x = b / bHalf: monotone in the byte, saturating at Psat.
//   Psat and bHalf belong to the power amplifier's section of the band, tilt over the section
//   (the amplifier has less gain at its upper edge), and spread from unit to unit (a few dB)
//   and from point to point (a fraction of a dB).
//   A new level or a new key-up shows on the meter only after kSettle; a reading before that
//   sees the power that was there before. Unkeyed, the power is gone at once. Keyed without rest,
//   the amplifier warms up and the power droops by up to kDroopAtFullHeat; it cools down again
//   while not keyed. The meter's sensor is corrected for one frequency (SENS:FREQ); at any other
//   frequency it reads low by kSensorErrorPerOctave per octave of distance. Reading noise: about
//   0.02 dB. Not keyed (or keyed in another mode): no power, the meter reads its zero noise.
// Receiver (test mode 0x42 "Sql/Rssi" or 0x41 "Rx Tuning" started with {cmd, 0xFD, 1, 0x00}):
//   The generator's level reaches the receiver when its output is on and its frequency lies
//   within the channel of the point (wide 0x00 or narrow 0xFF bandwidth, the last
//   {0x42, 0x0F, 1, bw}); the receiver adds its own noise floor (per unit, per side, per point,
//   lower on the narrow channel, which lets less noise through).
//   RSSI rises with the total power at the detector in dBm (a log detector, kRssiCountsPerDb,
//   flattening near the top of the 14-bit range). SQL is the squelch's quieting detector: it
//   rises as the signal quiets the receiver's noise and flattens once the noise is gone. Both
//   have a per-unit, per-side, per-point offset.
//   SINAD (Rx Tuning mode only) follows the signal-to-noise ratio at the detector, limited by
//   the receiver's distortion, and the tuning value (the last {0x41, 0x20, 2, lo, hi}) detunes
//   the front end: the further it lies from the unit's optimum for that point (and side), the
//   more of the signal is lost, as a parabola in dB.
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

#include "sim/ModulationModel.h"
#include "sim/RadioModel.h"

namespace sim {

class TestSetModel {
public:
    using Clock = RadioModel::Clock;

    explicit TestSetModel(std::uint64_t seed);
    // A unit of lot `lot`: the units of one lot are alike, as a line's radios built from one
    // batch of parts are. Each spread of the unit is then mostly the lot's (drawn from `lot`),
    // and only kOwnShareInLot of it the unit's own (drawn from `seed`).
    TestSetModel(std::uint64_t seed, std::uint64_t lot);

    // The radio's state after each test-mode frame, at the frame's time.
    void RadioChanged(const RadioModel::TestState& state, Clock::time_point now);

    // Generator and meter settings from the test set's front panel.
    void SetGenerator(double frequencyHz, double levelDbm, bool outputOn);
    void SetMeterFrequency(double hz) { meterFrequencyHz_ = hz; }
    double MeterFrequency() const { return meterFrequencyHz_; }
    double GeneratorFrequency() const { return generatorHz_; }
    double GeneratorLevel() const { return generatorDbm_; }
    bool GeneratorOn() const { return generatorOn_; }
    bool Keyed() const { return keyed_; }

    // The audio side: deviation and AF level (ModulationModel.h).
    ModulationModel& Modulation() { return modulation_; }
    const ModulationModel& Modulation() const { return modulation_; }

    // Readings: the meter's, in watts at its input, and the receiver's.
    double MeterWatts(Clock::time_point now);
    std::uint16_t SquelchReading(Clock::time_point now);
    std::uint16_t RssiReading(Clock::time_point now);
    double SinadDb(Clock::time_point now);

    // The unit's exact transmitter curve (no noise, settled, cold), for the model's own tests.
    double TransmitterWatts(std::uint32_t frequency10Hz, int levelByte) const;
    // The unit's optimum tuning value at a point.
    int OptimumTuning(std::uint32_t frequency10Hz, std::uint8_t side) const;

    // Within the 100 ms an alignment plan waits by default, as a station's meter and amplifier are;
    // a plan that waits less reads the level before.
    static constexpr auto kSettle = std::chrono::milliseconds(80);
    static constexpr double kDroopAtFullHeat = 0.06;      // 6 % (about 0.27 dB) when hot
    static constexpr double kSensorErrorPerOctave = 0.4;  // dB
    static constexpr double kRssiCountsPerDb = 80;
    static constexpr double kMeterMaxWatts = 100;  // above: the meter reads over range
    static constexpr double kOwnShareInLot = 0.1;

private:
    // The power on the wire now (settled or not, with droop), before the sensor.
    double OutputWatts(Clock::time_point now);
    void Warm(Clock::time_point now);
    // The generator's signal at the receiver's detector in dBm (-inf when none gets through),
    // and the receiver's noise floor there.
    double SignalDbm() const;
    double NoiseFloorDbm() const;
    // A number in [-1, 1] of this unit for (what, a, b): the same every run with the seed.
    double Spread(std::uint64_t what, std::uint64_t a, std::uint64_t b = 0) const;
    double Gaussian(double sigma);

    std::uint64_t seed_;
    std::optional<std::uint64_t> lot_;
    std::mt19937_64 noise_;
    ModulationModel modulation_;

    // The radio as its last test-mode frame left it.
    bool keyed_ = false;       // Power mode with PTT on
    std::uint8_t rxMode_ = 0;  // 0x41 or 0x42 while such a test runs without PTT, else 0
    std::uint32_t frequency10Hz_ = 0;
    int levelByte_ = 0;
    std::uint8_t side_ = 0;
    bool narrow_ = false;
    int tuning_ = 0;

    // Transmitter dynamics.
    double targetWatts_ = 0;
    double previousWatts_ = 0;
    Clock::time_point changedAt_{};
    double heat_ = 0;  // 0 cold .. 1 hot at full power
    Clock::time_point warmedAt_{};

    double generatorHz_ = 100e6;
    double generatorDbm_ = -130;
    bool generatorOn_ = false;
    double meterFrequencyHz_ = 50e6;  // a sensor's usual reference frequency
};

}  // namespace sim
