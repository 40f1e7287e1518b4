// SPDX-License-Identifier: GPL-3.0-or-later
// The test set's physical model, driven through the radio's own frames as a computer sends
// them, with the time given by the test.
#include "sim/TestSetModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "sim/RadioModel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::RadioModel;
using sim::TestSetModel;
using namespace std::chrono_literals;

// 146.25000 and 450.00000 MHz as packed-BCD points.
const Bytes kFreq146{0x00, 0x50, 0x62, 0x14};
// The bytes run from the lowest pair of digits up: 00 00 00 45 read backwards is 45000000, which
// is k450, a count of 10 Hz steps.
const Bytes kFreq450{0x00, 0x00, 0x00, 0x45};
constexpr std::uint32_t k146 = 14625000;
constexpr std::uint32_t k450 = 45000000;
// The meter and the generator are set in Hz, while the points count 10 Hz steps: 14625000 × 10 Hz
// is 146.25e6 Hz.
constexpr double k146Hz = 146.25e6;

// Puts a four-byte header before the payload. The length byte counts the payload alone, because
// data.size() is read before the insert grows it: Frame(0x40, 0x22, {100}) gives 57 40 22 01 64.
// One byte holds the length, so a payload may have 255 bytes at most.
Bytes Frame(std::uint8_t cmd, std::uint8_t sub, Bytes data = {}) {
    data.insert(data.begin(), {'W', cmd, sub, static_cast<std::uint8_t>(data.size())});
    return data;
}

// Decibels over one watt, so the difference of two results is the ratio of two powers. Zero watts
// gives minus infinity, which is why the tests compare an unkeyed transmitter in watts.
double Db(double watts) { return 10 * std::log10(watts); }

// A radio with the test set on its connectors; the clock starts at an arbitrary point.
struct Bench {
    explicit Bench(std::uint64_t seed = 1) : testSet(seed) { radio.AttachTestSet(&testSet); }
    // Takes the reply and drops it, so that the next Reading finds only its own answer in the
    // output.
    void Send(const Bytes& frame) {
        radio.Receive(frame, now);
        radio.TakeOutput();
    }
    // The frequency and the level go first and the keying frame last. Nothing here moves the
    // clock, so a caller that wants the new power must advance `now` past the settling time.
    void Key(const Bytes& freq, std::uint8_t level) {
        Send(Frame(0x40, 0x00, freq));
        Send(Frame(0x40, 0x22, {level}));
        Send(Frame(0x40, 0xFE, {0x00}));
    }
    // The mean of several meter readings, so that the reading noise does not decide a test.
    double Meter(int n = 20) {
        // All n readings are taken at the same `now`, so the power can neither settle nor droop
        // between them.
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += testSet.MeterWatts(now);
        return sum / n;
    }
    std::uint16_t Reading(std::uint8_t sub) {
        radio.Receive(Frame(0x42, sub), now);
        const Bytes reply = radio.TakeOutput();
        EXPECT_EQ(reply.size(), 6u);
        // The value follows the four header bytes, low byte first: 34 12 gives 0x1234. A reply of
        // another size has already failed the test above and counts as 0, so the indexing stays
        // within the reply.
        return reply.size() == 6 ? static_cast<std::uint16_t>(reply[4] | reply[5] << 8) : 0;
    }
    // Sets the point, the side and the bandwidth before the frame that starts the mode. Readings
    // 0x21 and 0x22 give values only once it runs.
    void StartSqlRssi(const Bytes& freq, std::uint8_t side, std::uint8_t bandwidth) {
        Send(Frame(0x42, 0x00, freq));
        Send(Frame(0x42, 0x0E, {side}));
        Send(Frame(0x42, 0x0F, {bandwidth}));
        Send(Frame(0x42, 0xFD, {0x00}));
    }
    double MeanReading(std::uint8_t sub, int n = 16) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += Reading(sub);
        return sum / n;
    }
    RadioModel radio;
    TestSetModel testSet;
    // Tests move this by hand, so ten minutes of keying cost no waiting.
    RadioModel::Clock::time_point now = RadioModel::Clock::now();
};

TEST(TestSetTransmitter, PowerRisesWithTheLevelByteAndSaturates) {
    const TestSetModel model(1);
    for (std::uint32_t f : {2500000u, k146, 24000000u, k450, 85000000u}) {
        double previous = 0;
        double firstStep = 0;
        double lastStep = 0;
        // Byte 0 is checked apart, below, since it must give exactly no power. Starting `previous`
        // at 0 makes byte 1 prove that it gives some.
        for (int b = 1; b <= 255; ++b) {
            const double watts = model.TransmitterWatts(f, b);
            ASSERT_GT(watts, previous) << f << " byte " << b;
            // The early step is the one from byte 39 to 40. The last is from 254 to 255, for which
            // `previous` still holds the watts of byte 254.
            if (b == 40) firstStep = Db(watts) - Db(model.TransmitterWatts(f, 39));
            if (b == 255) lastStep = Db(watts) - Db(previous);
            previous = watts;
        }
        EXPECT_LT(lastStep, firstStep / 4) << "no saturation at " << f;
        EXPECT_EQ(model.TransmitterWatts(f, 0), 0.0);
    }
}

TEST(TestSetTransmitter, UnitsPointsAndSectionsDiffer) {
    const TestSetModel a(1), b(2), again(1);
    // Exact equality is meant: the seed alone settles a unit's spread, and TransmitterWatts
    // carries no reading noise.
    EXPECT_EQ(a.TransmitterWatts(k146, 120), again.TransmitterWatts(k146, 120));
    // Over a handful of seeds the spread of one point's power is a few dB wide.
    double low = 1e9, high = 0;
    // The starting values lie outside any expected power, so the first unit sets both low and
    // high.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const double watts = TestSetModel(seed).TransmitterWatts(k146, 120);
        low = std::min(low, watts);
        high = std::max(high, watts);
    }
    EXPECT_GT(Db(high) - Db(low), 1.0);
    EXPECT_LT(Db(high) - Db(low), 8.0);
    EXPECT_NE(a.TransmitterWatts(k146, 120), b.TransmitterWatts(k146, 120));
    // Two points of one section differ by their own spread and the tilt.
    EXPECT_NE(a.TransmitterWatts(14600000, 120), a.TransmitterWatts(14625000, 120));
    EXPECT_GT(std::fabs(Db(a.TransmitterWatts(k146, 120)) - Db(a.TransmitterWatts(k450, 120))),
              0.1);
}

// The units of one lot differ by a tenth of what units of different lots do, in every spread
// the model draws: the transmitter's power and the receiver's optimum tuning.
TEST(TestSetLot, UnitsOfOneLotAreAlike) {
    // Takes a function that makes a unit from a seed, so that both groups are measured over the
    // same seeds, 1 to 12, and differ only in having a lot.
    const auto spreadDb = [](auto model) {
        double low = 1e9, high = 0;
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            const double watts = model(seed).TransmitterWatts(k146, 120);
            low = std::min(low, watts);
            high = std::max(high, watts);
        }
        return Db(high) - Db(low);
    };
    const double units = spreadDb([](std::uint64_t seed) { return TestSetModel(seed); });
    const double inLot = spreadDb([](std::uint64_t seed) { return TestSetModel(seed, 5); });
    EXPECT_GT(inLot, 0.0);
    // A quarter leaves room above the tenth, since twelve units give only a rough measure of a
    // spread: if free units span 4 dB, those of the lot must stay under 1 dB.
    EXPECT_LT(inLot, units / 4);
    // The limits start at the opposite ends of the tuning range, 0 to 0x3FF, so the first unit
    // replaces both.
    int tuningLow = 0x3FF, tuningHigh = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const int optimum = TestSetModel(seed, 5).OptimumTuning(k146, 0);
        tuningLow = std::min(tuningLow, optimum);
        tuningHigh = std::max(tuningHigh, optimum);
    }
    EXPECT_GT(tuningHigh, tuningLow);
    EXPECT_LE(tuningHigh - tuningLow, 20);
    // Another lot is another batch: its units lie elsewhere, and a lot's unit is not the unit
    // of the same seed outside any lot.
    EXPECT_NE(TestSetModel(1, 5).TransmitterWatts(k146, 120),
              TestSetModel(1, 6).TransmitterWatts(k146, 120));
    EXPECT_NE(TestSetModel(1, 1).TransmitterWatts(k146, 120),
              TestSetModel(1).TransmitterWatts(k146, 120));
}

TEST(TestSetTransmitter, MeterSeesThePowerOnlyWhileKeyedAndAfterSettling) {
    Bench bench;
    bench.testSet.SetMeterFrequency(k146Hz);
    // The noise can put a reading on either side of zero, hence the absolute value; the limit is
    // 10 microwatts.
    EXPECT_LT(std::fabs(bench.Meter()), 1e-5) << "power without keying";
    bench.Key(kFreq146, 100);
    EXPECT_LT(std::fabs(bench.Meter()), 1e-5) << "too early a reading sees the old power";
    // The margin of 10 ms puts the reading clearly beyond the settling time instead of on its
    // edge.
    bench.now += TestSetModel::kSettle + 10ms;
    const double expected = bench.testSet.TransmitterWatts(k146, 100);
    // 0.05 dB is about 1.2 percent of the power.
    EXPECT_NEAR(Db(bench.Meter()), Db(expected), 0.05);
    // A new level is seen late as well.
    bench.Send(Frame(0x40, 0x22, {200}));
    EXPECT_NEAR(Db(bench.Meter()), Db(expected), 0.05);
    bench.now += TestSetModel::kSettle + 10ms;
    EXPECT_NEAR(Db(bench.Meter()), Db(bench.testSet.TransmitterWatts(k146, 200)), 0.05);
    // PTT End: no power, at once.
    bench.Send(Frame(0x40, 0xFE, {0xFF}));
    EXPECT_LT(std::fabs(bench.Meter()), 1e-5);
}

TEST(TestSetTransmitter, ReadingNoiseIsSmall) {
    Bench bench;
    bench.testSet.SetMeterFrequency(k146Hz);
    bench.Key(kFreq146, 150);
    bench.now += 1s;
    std::vector<double> db;
    // The clock stands still for all 200 readings, so their spread is the reading noise alone,
    // without settling or droop.
    for (int i = 0; i < 200; ++i) db.push_back(Db(bench.testSet.MeterWatts(bench.now)));
    double mean = 0, var = 0;
    for (double d : db) mean += d / db.size();
    for (double d : db) var += (d - mean) * (d - mean) / db.size();
    EXPECT_GT(std::sqrt(var), 0.005);  // the readings are not exact
    EXPECT_LT(std::sqrt(var), 0.05);
}

TEST(TestSetTransmitter, KeyedWithoutRestThePowerDroopsAndRecoversAfterRest) {
    Bench bench;
    bench.testSet.SetMeterFrequency(k146Hz);
    bench.Key(kFreq146, 255);
    bench.now += 1s;
    // The cold reference is taken one second after keying: late enough for the power to have
    // settled, early enough for little heating.
    const double cold = bench.Meter(50);
    bench.now += 10min;
    const double hot = bench.Meter(50);
    // The droop must lie between 0.1 and 0.5 dB, which is a loss of roughly 2 to 11 percent.
    EXPECT_LT(Db(hot), Db(cold) - 0.1);
    EXPECT_GT(Db(hot), Db(cold) - 0.5);
    bench.Send(Frame(0x40, 0xFE, {0xFF}));
    bench.now += 20min;
    // Only the keying frame is repeated; the frequency and the level 255 from Key still hold.
    bench.Send(Frame(0x40, 0xFE, {0x00}));
    bench.now += 1s;
    EXPECT_NEAR(Db(bench.Meter(50)), Db(cold), 0.05);
}

TEST(TestSetTransmitter, SensorCorrectedForAnotherFrequencyReadsOff) {
    Bench bench;
    bench.Key(kFreq450, 150);
    bench.now += 1s;
    bench.testSet.SetMeterFrequency(450e6);
    const double corrected = bench.Meter();
    // 450 to 50 MHz is a ratio of 9, or about 3.2 octaves. The reading must fall by more than 1
    // dB, about a fifth of the power, though the transmitter itself is unchanged.
    bench.testSet.SetMeterFrequency(50e6);  // three octaves and more away
    EXPECT_LT(Db(bench.Meter()), Db(corrected) - 1.0);
}

TEST(TestSetTransmitter, AnotherModeIsNotKeyed) {
    Bench bench;
    bench.Send(Frame(0x40, 0x00, kFreq146));
    bench.Send(Frame(0x40, 0x22, {200}));
    bench.Send(Frame(0x30, 0xFE, {0x00}));  // Tx Mod keyed, not Power
    bench.now += 1s;
    EXPECT_FALSE(bench.testSet.Keyed());
    EXPECT_LT(std::fabs(bench.Meter()), 1e-5);
}

TEST(TestSetReceiver, ReadingsFollowTheGeneratorLevelAtThePointsFrequency) {
    Bench bench;
    bench.StartSqlRssi(kFreq146, 0, 0x00);
    // With the output off, the level given does not matter, and the two means that follow are the
    // noise floor.
    bench.testSet.SetGenerator(k146Hz, -130, false);
    const double floorRssi = bench.MeanReading(0x22);
    const double floorSql = bench.MeanReading(0x21);
    double rssi = floorRssi, sql = floorSql;
    for (double dbm : {-115.0, -105.0, -90.0, -70.0, -50.0}) {
        bench.testSet.SetGenerator(k146Hz, dbm, true);
        const double r = bench.MeanReading(0x22), s = bench.MeanReading(0x21);
        // Each level must beat the one before it by more than 20 counts, and the first must beat
        // the noise floor by as much. This catches a curve that flattens out too early as well as
        // one that turns back.
        EXPECT_GT(r, rssi + 20) << dbm;
        EXPECT_GT(s, sql + 20) << dbm;
        EXPECT_LE(r, 0x3FFF);
        rssi = r;
        sql = s;
    }
    // Off the point's channel, or the output off: only the noise floor.
    bench.testSet.SetGenerator(k146Hz + 50e3, -50, true);
    EXPECT_NEAR(bench.MeanReading(0x22), floorRssi, 10);
    EXPECT_NEAR(bench.MeanReading(0x21), floorSql, 10);
}

TEST(TestSetReceiver, SideAndBandwidthShiftTheReadings) {
    Bench bench;
    bench.testSet.SetGenerator(k146Hz, -110, true);
    // Starts the mode anew for each setting and returns the 0x21 mean first and the 0x22 mean
    // second. The generator stays at -110 dBm throughout, so a difference comes from the side or
    // the bandwidth.
    auto readings = [&](std::uint8_t side, std::uint8_t bandwidth) {
        bench.StartSqlRssi(kFreq146, side, bandwidth);
        return std::pair(bench.MeanReading(0x21), bench.MeanReading(0x22));
    };
    const auto leftWide = readings(0, 0x00);
    const auto rightWide = readings(1, 0x00);
    const auto leftNarrow = readings(0, 0xFF);
    EXPECT_GT(std::fabs(leftWide.first - rightWide.first), 10);
    EXPECT_GT(std::fabs(leftWide.second - rightWide.second), 10);
    EXPECT_GT(std::fabs(leftWide.first - leftNarrow.first), 10);
    EXPECT_GT(std::fabs(leftWide.second - leftNarrow.second), 10);
}

TEST(TestSetReceiver, OutsideTheSqlRssiModeNoReadingComes) {
    Bench bench;
    bench.testSet.SetGenerator(k146Hz, -80, true);
    // The mode was never started, so the answer is the bare four-byte acknowledgement. Reading
    // would fail here, as it expects six bytes.
    bench.radio.Receive(Frame(0x42, 0x22), bench.now);
    EXPECT_EQ(bench.radio.TakeOutput(), (Bytes{0x06, 0x41, 0x43, 0x4B}));
}

TEST(TestSetReceiver, SinadPeaksAtTheUnitsOptimumTuningAndRisesWithLevel) {
    Bench bench;
    const int optimum = bench.testSet.OptimumTuning(k146, 0);
    ASSERT_GE(optimum, 0);
    ASSERT_LE(optimum, 0x3FF);
    // The bench uses seed 1 by default, so seed 5 stands for another unit.
    EXPECT_NE(optimum, TestSetModel(5).OptimumTuning(k146, 0));
    // Sets the point, side 0 and the tuning, then starts the mode and averages 20 readings. The
    // generator is switched on at each call.
    auto sinadAt = [&](int tuning, double dbm) {
        bench.testSet.SetGenerator(k146Hz, dbm, true);
        bench.Send(Frame(0x41, 0x00, kFreq146));
        bench.Send(Frame(0x41, 0x0E, {0x00}));
        // The tuning goes low byte first: 600 is 0x258 and is sent as 58 02. Values from 150 below
        // the optimum to 60 above it must therefore stay within 0 to 0x3FF.
        bench.Send(Frame(
            0x41, 0x20,
            {static_cast<std::uint8_t>(tuning & 0xFF), static_cast<std::uint8_t>(tuning >> 8)}));
        bench.Send(Frame(0x41, 0xFD, {0x00}));
        double sum = 0;
        for (int i = 0; i < 20; ++i) sum += bench.testSet.SinadDb(bench.now);
        return sum / 20;
    };
    const double peak = sinadAt(optimum, -110);
    EXPECT_GT(peak, sinadAt(optimum - 60, -110) + 1);
    EXPECT_GT(peak, sinadAt(optimum + 60, -110) + 1);
    // Checks the slope further out too, so that the peak is not a lone spike on flat ground.
    EXPECT_GT(sinadAt(optimum - 60, -110), sinadAt(optimum - 150, -110) + 1);
    EXPECT_GT(sinadAt(optimum, -100), peak + 3);
    // The generator off: only hiss.
    bench.testSet.SetGenerator(k146Hz, -100, false);
    // The mode still runs from the last sinadAt call at the optimum, so only the missing signal
    // can lower the result.
    EXPECT_LT(bench.testSet.SinadDb(bench.now), 2.0);
}

}  // namespace
