// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ModulationModel.h"

#include <algorithm>
#include <cmath>

#include "sim/NearestSection.h"
#include "sim/Readings.h"
#include "sim/SplitMix.h"

namespace sim {
namespace {

// Computes what a deviation meter and an AF voltmeter read from one simulated radio. RadioChanged
// takes in the radio's state and the Set methods take in the generator and meter settings; each
// stores its inputs and then calls Changed, which has Target work out the settled levels through
// the const curve methods. DeviationHz and AfLevelVolts pick the old or the settled level by the
// time passed and add noise. The seed fixes the curves, while the noise generator moves on with
// each reading, so repeated readings differ although the curve beneath them does not.
constexpr std::uint8_t kCmdTxMod = 0x20;
constexpr std::uint8_t kCmdAnalogRx = 0x30;

// Mode 0x20's settings and mode 0x30's.
constexpr std::uint8_t kSubToneSelect = 0x01;
constexpr std::uint8_t kSubDcsSelect = 0x02;
constexpr std::uint8_t kSubDtmfCode = 0x03;
constexpr std::uint8_t kSubMicGain = 0x10;
constexpr std::uint8_t kSubMicFine = 0x11;
constexpr std::uint8_t kSubLimit = 0x12;
constexpr std::uint8_t kSubModGain = 0x13;
constexpr std::uint8_t kSubModFine = 0x14;
constexpr std::uint8_t kSubToneLevel = 0x15;
constexpr std::uint8_t kSubDcsLevel = 0x16;
constexpr std::uint8_t kSubDtmfLevel = 0x17;
constexpr std::uint8_t kSubBurstLevel = 0x18;
constexpr std::uint8_t kSubDiscGain = 0x10;
constexpr std::uint8_t kSubDiscFine = 0x11;
constexpr std::uint8_t kSubAudioGain = 0x12;
constexpr std::uint8_t kSubAudioFine = 0x13;

// The VCO's band sections: kHz of deviation per unit of modulation drive at the section's low
// edge; it falls by kSensitivityTiltDb over the section.
struct VcoSection {
    double lowMHz;
    double highMHz;
    double sensitivity;
};
// Order matters where sections touch: 400 MHz lies in two of them, and NearestSection keeps the
// first, so it gets the top of 320-400 and not the bottom of 400-512. The index also keys the
// per-unit spread, so inserting or reordering rows changes the curves a given seed produces.
constexpr std::array<VcoSection, 6> kVcoSections{{
    {20, 88, 1.05},
    {108, 180, 1.0},
    {220, 260, 0.95},
    {320, 400, 1.0},
    {400, 512, 1.1},
    {750, 950, 0.9},
}};
constexpr double kSensitivityTiltDb = 1.0;
constexpr double kUnitSensitivitySpreadDb = 2.0;
constexpr double kPointSensitivitySpreadDb = 0.3;
constexpr double kStepSpreadDb = 0.3;
constexpr double kLimitSpread = 0.05;
constexpr double kLimiterKnee = 8;
// Nominal deviation of the audio path at unity gain and fine, per input volt at 1 kHz.
constexpr double kModHzPerVolt = 24000 / 0.479;  // 2.4 kHz at 100 mV, MOD gain -6.4 dB
constexpr double kMicHzPerVolt = 96000;
constexpr double kPreEmphasisTopHz = 3000;
constexpr double kToneCornerHz = 300;
constexpr double kDcsAtTop = 1400;
constexpr double kDtmfAtTop = 6000;
constexpr double kBurstAtTop = 5500;
constexpr double kDtmfDigitSpread = 0.05;
constexpr double kSignallingSpreadDb = 1.5;
constexpr double kResidualHz = 3;
// Receiver: discriminator volts per kHz; noise floor of the wide channel; quieting.
constexpr double kWideHalfChannelHz = 10e3;
constexpr double kRxFloorDbm = -122;
constexpr double kDiscVoltsPerKHz = 0.0276;
constexpr double kDiscSpreadDb = 1.5;
constexpr double kNoiseVolts = 0.05;
constexpr double kAfResidualVolts = 0.001;
constexpr double kDeEmphasisSeconds = 750e-6;
constexpr double kReadingNoise = 0.003;

// These values are mixed into the hash in Spread, which keeps the different spreads independent of
// each other. Renumbering or reordering them gives every existing seed a different radio.
enum SpreadOf : std::uint64_t {
    kSpreadSensitivity = 101,
    kSpreadPoint,
    kSpreadStep,
    kSpreadLimit,
    kSpreadTone,
    kSpreadDigit,
    kSpreadDisc,
};
// Path numbers keep the gain-step errors apart: the same code on two paths uses the same dB list
// entry but gets its own offset.
constexpr std::uint64_t kPathMic = 1;
constexpr std::uint64_t kPathMod = 2;
constexpr std::uint64_t kPathDisc = 3;
constexpr std::uint64_t kPathAudio = 4;

constexpr double kMicStepsDb[8]{0, 3.2, 6.4, 9.6, 12.8, 16.0, 19.2, 22.4};
// The -200 of code 0 never reaches a result, because StepGain returns an exact zero for it.
constexpr double kModStepsDb[8]{-200, -19.2, -16.0, -12.8, -9.6, -6.4, -3.2, 0};

// Amplitude ratio, not power: -6.4 dB gives 0.479 and 6 dB gives about 2.
double FromDb20(double db) { return std::pow(10.0, db / 20.0); }

// Hands back the section's index as the spread key, so every frequency served by a section shares
// one offset.
const VcoSection& SectionOf(double mhz, std::uint64_t& key) {
    const std::size_t index = NearestSection(kVcoSections, mhz);
    key = index;
    return kVcoSections[index];
}

// Low byte first: {0x00, 0x15} gives 0x1500. A single byte stands for itself, empty data gives 0,
// and bytes after the second are ignored.
int Word(const std::vector<std::uint8_t>& data) {
    if (data.empty()) return 0;
    return data.size() >= 2 ? data[0] | (data[1] << 8) : data[0];
}

// Takes an index into the tone list, not a selector value: 1 gives 91.5 Hz. The clamp keeps the
// lookup inside the array.
double ToneHzOf(int tone) {
    return ModulationModel::kToneTenthsHz[static_cast<std::size_t>(std::clamp(tone, 0, 4))] / 10.0;
}

}  // namespace

// The noise generator starts from a mixed variant of the seed, apart from the hashes that Spread
// uses. A run with the same seed and the same sequence of readings repeats exactly.
ModulationModel::ModulationModel(std::uint64_t seed)
    : seed_(seed), noise_(SplitMix(seed ^ 0x5A5A5A5Aull)) {}

// A repeatable value in [-1, 1) for this unit. The shift leaves 53 bits, which a double holds
// exactly; dividing by 2^52 gives [0, 2), so a hash of 2^63 comes out as 0. Hashing in stages
// makes the order of a and b count.
double ModulationModel::Spread(std::uint64_t what, std::uint64_t a, std::uint64_t b) const {
    const std::uint64_t h = SplitMix(SplitMix(SplitMix(seed_ ^ what) ^ a) ^ b);
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// The receiver uses the same two lists: DISC gain takes the MIC list and AUDIO gain the MOD list.
// A code outside 0..7 counts as 0, which is 0 dB in the first list but mute in the second. MOD
// code 5 gives 0.479, shifted by up to 0.3 dB.
double ModulationModel::StepGain(bool micList, int code, std::uint64_t path) const {
    if (code < 0 || code > 7) code = 0;
    const double db = micList ? kMicStepsDb[code] : kModStepsDb[code];
    if (!micList && code == 0) return 0.0;  // mute
    return FromDb20(db +
                    kStepSpreadDb * Spread(kSpreadStep, path, static_cast<std::uint64_t>(code)));
}

// Drive-to-kHz factor at a frequency given in 10 Hz units. 14400000 is 144 MHz, halfway through
// 108-180, so the tilt takes off 0.5 dB before the spreads are added.
double ModulationModel::Sensitivity(std::uint32_t frequency10Hz) const {
    const double mhz = frequency10Hz / 1e5;
    std::uint64_t key = 0;
    const VcoSection& section = SectionOf(mhz, key);
    // Clamped because a frequency between or beyond the sections borrows the nearest one; without
    // it the tilt would be extrapolated past the section's edge.
    const double position =
        std::clamp((mhz - section.lowMHz) / (section.highMHz - section.lowMHz), 0.0, 1.0);
    return section.sensitivity *
           FromDb20(-kSensitivityTiltDb * position +
                    kUnitSensitivitySpreadDb * Spread(kSpreadSensitivity, key) +
                    kPointSensitivitySpreadDb * Spread(kSpreadPoint, frequency10Hz));
}

double ModulationModel::VoiceDeviationHz(std::uint32_t frequency10Hz, const TxModSettings& settings,
                                         AudioRoute route, double volts, double hz) const {
    // Both routes pass this stage, so MOD gain code 0 silences the MIC input as well. Fine scales
    // linearly, with 0x1500 as 1, and a negative value counts as 0.
    const double modPath = StepGain(false, settings.modGain, kPathMod) *
                           std::max(settings.modFine, 0) / double(kFineUnity);
    double drive = 0;
    if (route == AudioRoute::Mod) {
        drive = volts * kModHzPerVolt * modPath;
    } else {
        // Flat below 1 kHz, then proportional to frequency: 2 kHz doubles the drive, and from 3
        // kHz upward the factor stays at 3.
        const double emphasis = std::clamp(hz, 1000.0, kPreEmphasisTopHz) / 1000.0;
        drive = volts * kMicHzPerVolt * emphasis * StepGain(true, settings.micGain, kPathMic) *
                std::max(settings.micFine, 0) / double(kFineUnity) * modPath;
    }
    const double in = drive * Sensitivity(frequency10Hz);
    const double limit = kLimitAtTop * std::clamp(settings.limit, 0, 0x3FFF) / 16383.0 *
                         (1.0 + kLimitSpread * Spread(kSpreadLimit, 0));
    // Needed before the powers below: zero raised to -8 is infinite, and the even exponent would
    // turn a negative input into a positive deviation.
    if (in <= 0 || limit <= 0) return 0;
    // Well below the limit the input passes almost unchanged. Where input and limit are equal the
    // result is 2^(-1/8), or 0.917 of either, so 7500 Hz against a 7500 Hz limit gives about 6880
    // Hz.
    return std::pow(std::pow(in, -kLimiterKnee) + std::pow(limit, -kLimiterKnee),
                    -1.0 / kLimiterKnee);
}

// Signalling bypasses the limiter and the MOD path. DCS returns before the low-pass, so its level
// is flat; for tone 4, 254.1 / 300 gives a response of 0.763, hence about 1145 Hz at full level
// before the spreads. The point spread has the same key as in Sensitivity, so voice and signalling
// shift together at a given frequency.
double ModulationModel::ToneDeviationHz(std::uint32_t frequency10Hz, int tone, int level) const {
    const double scale = FromDb20(kSignallingSpreadDb * Spread(kSpreadTone, 0) +
                                  kPointSensitivitySpreadDb * Spread(kSpreadPoint, frequency10Hz));
    const double fraction = std::clamp(level, 0, 0x3FFF) / 16383.0;
    if (tone >= 5) return fraction * kDcsAtTop * scale;
    const double f = ToneHzOf(tone) / kToneCornerHz;
    return fraction * kToneAtTop * scale / std::sqrt(1.0 + f * f);
}

// Spread key 1 separates DTMF from the CTCSS and DCS scale (0) and the burst's (2). Only the low
// four bits of the digit choose its offset, so 0x12 behaves like 0x02.
double ModulationModel::DtmfDeviationHz(std::uint32_t frequency10Hz, int digit, int level) const {
    const double scale = FromDb20(kSignallingSpreadDb * Spread(kSpreadTone, 1) +
                                  kPointSensitivitySpreadDb * Spread(kSpreadPoint, frequency10Hz)) *
                         (1.0 + kDtmfDigitSpread * Spread(kSpreadDigit, digit & 0xF));
    return std::clamp(level, 0, 0xFF) / 255.0 * kDtmfAtTop * scale;
}

double ModulationModel::BurstDeviationHz(std::uint32_t frequency10Hz, int level) const {
    const double scale = FromDb20(kSignallingSpreadDb * Spread(kSpreadTone, 2) +
                                  kPointSensitivitySpreadDb * Spread(kSpreadPoint, frequency10Hz));
    return std::clamp(level, 0, 0xFF) / 255.0 * kBurstAtTop * scale;
}

// Evaluates the receiver chain in order, and the Disc input returns before the audio stages, so
// audio gain and fine cannot affect it.
double ModulationModel::RxAfVolts(std::uint32_t frequency10Hz, const RxTestSettings& settings,
                                  AfInput input, double deviationHz, double toneHz,
                                  double levelDbm) const {
    const double mhz = frequency10Hz / 1e5;
    std::uint64_t key = 0;
    SectionOf(mhz, key);
    // A power ratio, hence the division by 10. At -122 dBm it is 1 and quieting is 0.5; at -102
    // dBm it is 100 and quieting is 0.99.
    const double snr = std::pow(10.0, (levelDbm - kRxFloorDbm) / 10.0);
    const double quieting = snr / (1.0 + snr);
    const double signal = deviationHz / 1000.0 * kDiscVoltsPerKHz *
                          FromDb20(kDiscSpreadDb * Spread(kSpreadDisc, key)) * quieting;
    const double noise = kNoiseVolts * (1.0 - quieting);
    // Signal and noise add as powers. With no deviation the noise remains, up to 0.05 V before the
    // gain steps.
    const double discPre = std::sqrt(signal * signal + noise * noise);
    const double disc = discPre * StepGain(true, settings.discGain, kPathDisc) *
                        std::max(settings.discFine, 0) / double(kFineUnity);
    if (input == AfInput::Disc) return disc;
    const auto deEmphasis = [](double hz) {
        const double w = 2 * M_PI * hz * kDeEmphasisSeconds;
        return 1.0 / std::sqrt(1.0 + w * w);
    };
    // Dividing by the response at 1000 Hz makes that tone the reference. A 300 Hz tone comes out
    // about 2.8 times stronger.
    const double speaker = disc * StepGain(false, settings.audioGain, kPathAudio) *
                           std::max(settings.audioFine, 0) / double(kFineUnity) * kSpeakerGain *
                           deEmphasis(toneHz) / deEmphasis(1000);
    // The amplifier's soft clip.
    return kSpeakerClipVolts * std::tanh(speaker / kSpeakerClipVolts);
}

// Copies the state before calling Changed once at the end, so that a single frame cannot start
// several settling periods.
void ModulationModel::RadioChanged(const RadioModel::TestState& state, Clock::time_point now) {
    mode_ = state.mode;
    ptt_ = state.ptt;
    frequency10Hz_ = DecodeBcdFrequency(state.freq);
    // The command belongs in the key because the modes reuse sub numbers: 0x10 is MIC gain under
    // 0x20 and DISC gain under 0x30.
    const auto setting = [&](std::uint8_t cmd,
                             std::uint8_t sub) -> const std::vector<std::uint8_t>* {
        const auto key = static_cast<std::uint16_t>(cmd << 8 | sub);
        for (const auto& [k, data] : state.settings)
            if (k == key) return &data;
        return nullptr;
    };
    // A setting the radio has not received keeps its present value here; one received with empty
    // data becomes 0.
    const auto word = [&](std::uint8_t cmd, std::uint8_t sub, int& into) {
        if (const auto* data = setting(cmd, sub)) into = Word(*data);
    };
    word(kCmdTxMod, kSubMicGain, tx_.micGain);
    word(kCmdTxMod, kSubModGain, tx_.modGain);
    word(kCmdTxMod, kSubMicFine, tx_.micFine);
    word(kCmdTxMod, kSubModFine, tx_.modFine);
    word(kCmdTxMod, kSubLimit, tx_.limit);
    word(kCmdTxMod, kSubToneSelect, toneSelector_);
    word(kCmdTxMod, kSubToneLevel, toneLevel_);
    word(kCmdTxMod, kSubDcsLevel, dcsLevel_);
    word(kCmdTxMod, kSubDtmfLevel, dtmfLevel_);
    word(kCmdTxMod, kSubDtmfCode, dtmfDigit_);
    word(kCmdTxMod, kSubBurstLevel, burstLevel_);
    word(kCmdAnalogRx, kSubDiscGain, rx_.discGain);
    word(kCmdAnalogRx, kSubAudioGain, rx_.audioGain);
    word(kCmdAnalogRx, kSubDiscFine, rx_.discFine);
    word(kCmdAnalogRx, kSubAudioFine, rx_.audioFine);

    // Other mode 0x20 records, such as those that key the transmitter, reach the default and leave
    // the signal as it was. Without that, keying would lose the page chosen before it.
    if (state.lastSetting >> 8 == kCmdTxMod) {
        switch (state.lastSetting & 0xFF) {
            case kSubMicGain:
            case kSubMicFine:
            case kSubLimit:
            case kSubModGain:
            case kSubModFine: signal_ = Signal::Voice; break;
            case kSubToneSelect:
            case kSubToneLevel: signal_ = Signal::Ctcss; break;
            case kSubDcsSelect:
            case kSubDcsLevel: signal_ = Signal::Dcs; break;
            case kSubDtmfCode:
            case kSubDtmfLevel: signal_ = Signal::Dtmf; break;
            case kSubBurstLevel: signal_ = Signal::Burst; break;
            default: break;
        }
    }
    Changed(now);
}

void ModulationModel::SetAudioGenerator(AudioRoute route, double hz, double volts, bool on,
                                        Clock::time_point now) {
    route_ = route;
    audioHz_ = hz;
    audioVolts_ = volts;
    audioOn_ = on;
    Changed(now);
}

void ModulationModel::SetRfGenerator(double hz, double dbm, bool on, Clock::time_point now) {
    rfHz_ = hz;
    rfDbm_ = dbm;
    rfOn_ = on;
    Changed(now);
}

void ModulationModel::SetRfFm(double deviationHz, double toneHz, bool on, Clock::time_point now) {
    fmDeviationHz_ = deviationHz;
    fmToneHz_ = toneHz;
    fmOn_ = on;
    Changed(now);
}

void ModulationModel::SetMeterFrequency(double hz, Clock::time_point now) {
    meterHz_ = hz;
    Changed(now);
}

void ModulationModel::SetAfInput(AfInput input, Clock::time_point now) {
    afInput_ = input;
    Changed(now);
}

ModulationModel::Levels ModulationModel::Target() const {
    Levels levels;
    const double carrierHz = frequency10Hz_ * 10.0;
    const bool transmitting = mode_ == kCmdTxMod && ptt_;
    if (transmitting && std::fabs(meterHz_ - carrierHz) <= kMeterCaptureHz) {
        double deviation =
            audioOn_ ? VoiceDeviationHz(frequency10Hz_, tx_, route_, audioVolts_, audioHz_) : 0;
        switch (signal_) {
            case Signal::Voice: break;
            case Signal::Ctcss: {
                const auto tone =
                    std::find(kToneTenthsHz.begin(), kToneTenthsHz.end(), toneSelector_);
                // An unlisted selector adds no tone. The check is essential: the end position
                // would give index 5, which ToneDeviationHz treats as DCS.
                if (tone != kToneTenthsHz.end())
                    deviation += ToneDeviationHz(
                        frequency10Hz_, static_cast<int>(tone - kToneTenthsHz.begin()), toneLevel_);
                break;
            }
            case Signal::Dcs: deviation += ToneDeviationHz(frequency10Hz_, 5, dcsLevel_); break;
            case Signal::Dtmf:
                deviation += DtmfDeviationHz(frequency10Hz_, dtmfDigit_, dtmfLevel_);
                break;
            case Signal::Burst: deviation += BurstDeviationHz(frequency10Hz_, burstLevel_); break;
        }
        levels.deviationHz = deviation;
    }
    const bool receiving = mode_ == kCmdAnalogRx && !ptt_;
    // With the generator off or more than 10 kHz away the level stays 0, not the unquieted noise.
    // FM off still counts as a carrier, with zero deviation.
    if (receiving && rfOn_ && std::fabs(rfHz_ - carrierHz) <= kWideHalfChannelHz)
        levels.afVolts =
            RxAfVolts(frequency10Hz_, rx_, afInput_, fmOn_ ? fmDeviationHz_ : 0, fmToneHz_, rfDbm_);
    return levels;
}

void ModulationModel::Changed(Clock::time_point now) {
    const Levels target = Target();
    // An input that leaves both levels equal must not restart the settling time, or repeated
    // identical commands would hold back the new reading.
    if (target.deviationHz == target_.deviationHz && target.afVolts == target_.afVolts) return;
    // Has to run before target_ is replaced. If A changes to B at 0 ms and to C at 50 ms, the
    // meter still shows A at 50 ms, so A stays until 150 ms and B is never seen.
    before_ = Shown(now);
    target_ = target;
    changedAt_ = now;
}

// At exactly kSettle after the change the new levels already show.
ModulationModel::Levels ModulationModel::Shown(Clock::time_point now) const {
    return now - changedAt_ < kSettle ? before_ : target_;
}

// The noise is proportional, so a zero level stays zero and only the callers' residual remains.
double ModulationModel::Noisy(double value) {
    return value * (1.0 + std::normal_distribution<double>(0.0, kReadingNoise)(noise_));
}

// The residual is drawn around 3 Hz with a deviation of 1 Hz and made positive, so an unkeyed
// transmitter reads a few hertz and the result is never negative.
double ModulationModel::DeviationHz(Clock::time_point now) {
    return std::max(Noisy(Shown(now).deviationHz), 0.0) +
           std::fabs(std::normal_distribution<double>(kResidualHz, kResidualHz / 3)(noise_));
}

double ModulationModel::AfLevelVolts(Clock::time_point now) {
    return std::max(Noisy(Shown(now).afVolts), 0.0) +
           std::fabs(
               std::normal_distribution<double>(kAfResidualVolts, kAfResidualVolts / 3)(noise_));
}

}  // namespace sim
