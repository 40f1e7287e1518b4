// SPDX-License-Identifier: GPL-3.0-or-later
// The test set's deviation and AF level meters on the virtual radio: they follow the radio's
// live settings and the test set's generators through the SCPI front panel, as an alignment
// sees them, and the unit's curves have the shape its alignments rely on.
#include "sim/ModulationModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/RadioModel.h"
#include "sim/ScpiTestSet.h"
#include "sim/TestSetModel.h"

namespace {

using Clock = sim::TestSetModel::Clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kPoint = 14550000;  // 145.5 MHz in units of 10 Hz
constexpr std::uint8_t kPointBcd[4] = {0x00, 0x00, 0x55, 0x14};

// The virtual radio with the test set on its connectors, driven frame by frame and line by line.
class Bench {
public:
    explicit Bench(std::uint64_t seed) : testSet_(seed), scpi_(testSet_, seed) {
        radio_.AttachTestSet(&testSet_);
    }
    void Frame(std::uint8_t cmd, std::uint8_t sub, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> frame{'W', cmd, sub, static_cast<std::uint8_t>(data.size())};
        frame.insert(frame.end(), data.begin(), data.end());
        radio_.Receive(frame, now_);
        radio_.TakeOutput();
    }
    void Word(std::uint8_t cmd, std::uint8_t sub, int value) {
        Frame(cmd, sub, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    }
    void Scpi(const std::string& line) { scpi_.Execute(line, now_); }
    double Query(const std::string& line) { return std::stod(*scpi_.Execute(line, now_)); }
    void Wait(milliseconds duration) { now_ += duration; }
    // The Tx Mod page's PTT Start with these values, the deviation meter on the carrier.
    void KeyTxMod(const sim::TxModSettings& tx) {
        Scpi("SENS:FREQ 145500000");
        Frame(0x20, 0x00, {kPointBcd[0], kPointBcd[1], kPointBcd[2], kPointBcd[3]});
        Frame(0x20, 0x10, {static_cast<std::uint8_t>(tx.micGain)});
        Frame(0x20, 0x13, {static_cast<std::uint8_t>(tx.modGain)});
        Word(0x20, 0x11, tx.micFine);
        Word(0x20, 0x14, tx.modFine);
        Word(0x20, 0x12, tx.limit);
        Frame(0x20, 0xFE, {0x00});
    }
    const sim::ModulationModel& Model() const { return testSet_.Modulation(); }

private:
    sim::RadioModel radio_;
    sim::TestSetModel testSet_;
    sim::ScpiTestSet scpi_;
    Clock::time_point now_ = Clock::now();
};

const sim::TxModSettings kTx{4, 5, 0x1400, 0x1500, 0x3FFF};

TEST(ModulationModel, DeviationMeterFollowsTheKeyedRadioAndTheAudioGenerator) {
    Bench bench(3);
    bench.KeyTxMod(kTx);
    bench.Scpi("AUD:ROUT MOD;AUD:FREQ 1000;AUD:LEV 0.1;AUD:OUTP ON");
    bench.Wait(milliseconds(150));
    const double expected =
        bench.Model().VoiceDeviationHz(kPoint, kTx, sim::AudioRoute::Mod, 0.1, 1000);
    EXPECT_NEAR(bench.Query("MEAS:FM:DEV?"), expected, expected * 0.02);

    // A new MOD fine shows only once it has settled.
    bench.Word(0x20, 0x14, 0x2000);
    bench.Wait(milliseconds(50));
    EXPECT_NEAR(bench.Query("MEAS:FM:DEV?"), expected, expected * 0.02);
    bench.Wait(milliseconds(100));
    EXPECT_NEAR(bench.Query("MEAS:FM:DEV?"), expected * 0x2000 / 0x1500, expected * 0.03);

    // Tuned elsewhere, the meter sees no carrier; unkeyed, there is none.
    bench.Scpi("SENS:FREQ 150000000");
    bench.Wait(milliseconds(150));
    EXPECT_LT(bench.Query("MEAS:FM:DEV?"), 20.0);
    bench.Scpi("SENS:FREQ 145500000");
    bench.Frame(0x20, 0xFE, {0xFF});
    bench.Wait(milliseconds(150));
    EXPECT_LT(bench.Query("MEAS:FM:DEV?"), 20.0);
}

TEST(ModulationModel, TheRadioSendsTheSignalOfThePageItHeardLast) {
    Bench bench(5);
    bench.KeyTxMod(kTx);
    bench.Scpi("AUD:OUTP OFF");
    bench.Wait(milliseconds(150));
    EXPECT_LT(bench.Query("MEAS:FM:DEV?"), 20.0);  // voice path, nothing on it

    bench.Word(0x20, 0x01, 1541);  // 154.1 Hz selected
    bench.Word(0x20, 0x15, 0x2000);
    bench.Wait(milliseconds(150));
    const double tone = bench.Model().ToneDeviationHz(kPoint, 2, 0x2000);
    EXPECT_NEAR(bench.Query("MEAS:FM:DEV?"), tone, tone * 0.03);

    bench.Word(0x20, 0x16, 0x1000);  // the DCS level: the DCS code takes over
    bench.Wait(milliseconds(150));
    const double dcs = bench.Model().ToneDeviationHz(kPoint, 5, 0x1000);
    EXPECT_NEAR(bench.Query("MEAS:FM:DEV?"), dcs, dcs * 0.03);

    bench.Frame(0x20, 0x17, {0x80});
    bench.Frame(0x20, 0x03, {0x05});
    bench.Wait(milliseconds(150));
    const double dtmf = bench.Model().DtmfDeviationHz(kPoint, 5, 0x80);
    EXPECT_NEAR(bench.Query("MEAS:FM:DEV?"), dtmf, dtmf * 0.03);

    bench.Frame(0x20, 0x18, {0x90});
    bench.Wait(milliseconds(150));
    const double burst = bench.Model().BurstDeviationHz(kPoint, 0x90);
    EXPECT_NEAR(bench.Query("MEAS:FM:DEV?"), burst, burst * 0.03);
}

TEST(ModulationModel, AfLevelFollowsTheReceiverTestAndTheGeneratorsFm) {
    Bench bench(7);
    const sim::RxTestSettings rx{3, 6, 0x1500, 0x1500};
    bench.Scpi("FREQ 145500000;POW -47;OUTP ON;FM:DEV 3000;FM:FREQ 1000;FM:STAT ON");
    bench.Frame(0x30, 0x00, {kPointBcd[0], kPointBcd[1], kPointBcd[2], kPointBcd[3]});
    bench.Frame(0x30, 0x10, {3});
    bench.Frame(0x30, 0x12, {6});
    bench.Word(0x30, 0x11, 0x1500);
    bench.Word(0x30, 0x13, 0x1500);
    bench.Frame(0x30, 0xFD, {0x00});
    bench.Scpi("AF:INP DISC");
    bench.Wait(milliseconds(150));
    const double disc = bench.Model().RxAfVolts(kPoint, rx, sim::AfInput::Disc, 3000, 1000, -47);
    EXPECT_NEAR(bench.Query("MEAS:AF:LEV?"), disc, disc * 0.02);
    bench.Scpi("AF:INP SPK");
    bench.Wait(milliseconds(150));
    const double speaker =
        bench.Model().RxAfVolts(kPoint, rx, sim::AfInput::Speaker, 3000, 1000, -47);
    EXPECT_GT(speaker, disc);
    EXPECT_NEAR(bench.Query("MEAS:AF:LEV?"), speaker, speaker * 0.02);
    // The generator off, or off the channel: nothing but the residual.
    bench.Scpi("FREQ 146000000");
    bench.Wait(milliseconds(150));
    EXPECT_LT(bench.Query("MEAS:AF:LEV?"), 0.005);
}

// The shape the stepped search relies on: deviation in proportion to the fine value, rising
// by about 3.2 dB per gain code (MOD code 0 muted), the MIC path through the MOD gain, and the
// limiter holding the deviation at the limit control's level however hard it is driven.
TEST(ModulationModel, CurvesOfTheTransmitter) {
    const sim::ModulationModel model(11);
    auto mod = [&](int gain, int fine, int limit = 0x3FFF) {
        sim::TxModSettings tx = kTx;
        tx.modGain = gain;
        tx.modFine = fine;
        tx.limit = limit;
        return model.VoiceDeviationHz(kPoint, tx, sim::AudioRoute::Mod, 0.1, 1000);
    };
    EXPECT_NEAR(mod(5, 0x2000) / mod(5, 0x1000), 2.0, 0.01);
    for (int code = 2; code <= 7; ++code)
        EXPECT_NEAR(20 * std::log10(mod(code, 0x1000) / mod(code - 1, 0x1000)), 3.2, 0.7) << code;
    EXPECT_EQ(mod(0, 0x1500), 0.0);
    sim::TxModSettings tx = kTx;
    const double mic = model.VoiceDeviationHz(kPoint, tx, sim::AudioRoute::Mic, 0.01, 1000);
    tx.modFine *= 2;
    EXPECT_NEAR(model.VoiceDeviationHz(kPoint, tx, sim::AudioRoute::Mic, 0.01, 1000) / mic, 2.0,
                0.02);
    // Overdriven, the limiter holds it; a higher limit control lets more through.
    const double limited = mod(7, 0x2A73, 0x2000);
    EXPECT_NEAR(limited, mod(7, 0x2000, 0x2000), limited * 0.01);
    EXPECT_LT(limited, mod(7, 0x2A73, 0x2800));
    // Each unit its own.
    const sim::ModulationModel other(12);
    EXPECT_NE(other.VoiceDeviationHz(kPoint, kTx, sim::AudioRoute::Mod, 0.1, 1000),
              model.VoiceDeviationHz(kPoint, kTx, sim::AudioRoute::Mod, 0.1, 1000));
}

}  // namespace
