// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the test set's audio side measures on the virtual radio: the FM deviation of the
// transmitter (deviation meter) and the receiver's audio outputs (AF level meter), from its
// audio generator into the radio's MIC or MOD input and its RF generator's FM. A physical model
// of one radio unit, drawn from a seed like the power and receiver curves of TestSetModel, so
// that an alignment finds its values by measuring. Nothing outside sim/ reads these curves.
//
// Transmitter (mode 0x20 keyed with {0x20, 0xFE, 1, 0x00}); the radio transmits the signal of
// the page whose records it heard last: the Tx Mod records (subs 0x10..0x14) leave the audio
// path alone, a tone selector or level (0x01, 0x15) adds the selected CTCSS tone, the DCS
// selector or level (0x02, 0x16) the DCS code, the DTMF level or code (0x17, 0x03) DTMF, the
// 1750 level (0x18) the 1750 Hz burst. The peak deviation is the sum of the audio path's and
// the signalling's.
//   Audio path: volts at the input x the input's sensitivity (the MIC input is pre-emphasised,
//   +6 dB per octave above 1 kHz) x gain step x fine / kFineUnity; the MIC path then passes
//   the MOD gain and fine. The VCO's sensitivity (kHz per unit) belongs to the amplifier's band
//   section, tilts over it and spreads per unit and per point. The limiter then holds the
//   deviation below L = kLimitAtTop x limit / 0x3FFF with a sharp knee:
//   out = (in^-8 + L^-8)^(-1/8).
//   Gain steps are the pages' dB lists (MOD code 0 is mute), each off by a little per unit.
//   CTCSS: level / 0x3FFF x kToneAtTop x the tone's low-pass response; DCS likewise; DTMF and
//   1750: level / 0xFF x their own full scale, DTMF with a small difference per digit.
//   The deviation meter sees the transmitter only when its frequency (SENS:FREQ) lies within
//   kMeterCaptureHz of the carrier; otherwise, and unkeyed, it reads its residual noise.
// Receiver (mode 0x30 started with {0x30, 0xFD, 1, 0x00}): the RF generator on, within the
// wide channel of the point, FM with a tone: the discriminator gives volts per kHz of
// deviation (per unit, per band section) quieted by the signal-to-noise ratio, x DISC gain step
// x DISC fine; the speaker output follows it x AUDIO gain step x AUDIO fine x the de-emphasis
// at the tone (1 at 1 kHz) x kSpeakerGain, and the amplifier clips softly at kSpeakerClipVolts.
// Any change shows after kSettle; a reading before that sees what was there before. Readings
// carry about 0.3 % of noise.
#include <array>
#include <chrono>
#include <cstdint>
#include <random>

#include "sim/RadioModel.h"

namespace sim {

enum class AudioRoute { Mic, Mod };
enum class AfInput { Disc, Speaker };

// The Tx Mod entry's values as the radio holds them live.
struct TxModSettings {
    int micGain = 0;
    int modGain = 0;
    int micFine = 0;
    int modFine = 0;
    int limit = 0x3FFF;
};
// The Rx Test entry's values as the radio holds them live.
struct RxTestSettings {
    int discGain = 0;
    int audioGain = 0;
    int discFine = 0;
    int audioFine = 0;
};

class ModulationModel {
public:
    using Clock = RadioModel::Clock;

    explicit ModulationModel(std::uint64_t seed);

    void RadioChanged(const RadioModel::TestState& state, Clock::time_point now);
    void SetAudioGenerator(AudioRoute route, double hz, double volts, bool on,
                           Clock::time_point now);
    void SetRfGenerator(double hz, double dbm, bool on, Clock::time_point now);
    void SetRfFm(double deviationHz, double toneHz, bool on, Clock::time_point now);
    void SetMeterFrequency(double hz, Clock::time_point now);
    void SetAfInput(AfInput input, Clock::time_point now);

    // Peak deviation in Hz and the selected audio output in volts rms, as the meters read them.
    double DeviationHz(Clock::time_point now);
    double AfLevelVolts(Clock::time_point now);

    // The unit's exact curves (settled, no noise), for the model's and the alignments' tests.
    // Deviation of the audio path alone, with the limiter at `settings.limit`.
    double VoiceDeviationHz(std::uint32_t frequency10Hz, const TxModSettings& settings,
                            AudioRoute route, double volts, double hz) const;
    // tone 0..4: the CTCSS tones 67.0, 91.5, 154.1, 192.8, 254.1 Hz; 5: DCS.
    double ToneDeviationHz(std::uint32_t frequency10Hz, int tone, int level) const;
    double DtmfDeviationHz(std::uint32_t frequency10Hz, int digit, int level) const;
    double BurstDeviationHz(std::uint32_t frequency10Hz, int level) const;
    double RxAfVolts(std::uint32_t frequency10Hz, const RxTestSettings& settings, AfInput input,
                     double deviationHz, double toneHz, double levelDbm) const;

    static constexpr auto kSettle = std::chrono::milliseconds(100);
    static constexpr int kFineUnity = 0x1500;
    static constexpr double kLimitAtTop = 7500;  // Hz, limit control 0x3FFF
    static constexpr double kToneAtTop = 1500;   // Hz, CTCSS level 0x3FFF before its response
    static constexpr double kMeterCaptureHz = 100e3;
    static constexpr double kSpeakerGain = 4.0;
    static constexpr double kSpeakerClipVolts = 4.0;
    // The CTCSS tones the selector values name, in 0.1 Hz; the DCS code is any other value.
    static constexpr std::array<int, 5> kToneTenthsHz{670, 915, 1541, 1928, 2541};

private:
    enum class Signal { Voice, Ctcss, Dcs, Dtmf, Burst };
    // The readings the present inputs settle at.
    struct Levels {
        double deviationHz = 0;
        double afVolts = 0;
    };
    Levels Target() const;
    // Takes in a change of any input at `now`: what was shown stays until kSettle has passed.
    void Changed(Clock::time_point now);
    Levels Shown(Clock::time_point now) const;
    double Spread(std::uint64_t what, std::uint64_t a, std::uint64_t b = 0) const;
    double StepGain(bool micList, int code, std::uint64_t path) const;
    double Sensitivity(std::uint32_t frequency10Hz) const;
    double Noisy(double value);

    std::uint64_t seed_;
    std::mt19937_64 noise_;

    // The radio, as its last frames left it.
    std::uint8_t mode_ = 0;
    bool ptt_ = false;
    std::uint32_t frequency10Hz_ = 0;
    Signal signal_ = Signal::Voice;
    int toneSelector_ = 0;  // the last CTCSS selector value
    TxModSettings tx_{};
    int toneLevel_ = 0;
    int dcsLevel_ = 0;
    int dtmfLevel_ = 0;
    int dtmfDigit_ = 0;
    int burstLevel_ = 0;
    RxTestSettings rx_{};

    // The test set's front panel.
    AudioRoute route_ = AudioRoute::Mic;
    double audioHz_ = 1000;
    double audioVolts_ = 0;
    bool audioOn_ = false;
    double rfHz_ = 100e6;
    double rfDbm_ = -130;
    bool rfOn_ = false;
    double fmDeviationHz_ = 0;
    double fmToneHz_ = 1000;
    bool fmOn_ = false;
    double meterHz_ = 50e6;
    AfInput afInput_ = AfInput::Disc;

    Levels target_{};
    Levels before_{};
    Clock::time_point changedAt_{};
};

}  // namespace sim
