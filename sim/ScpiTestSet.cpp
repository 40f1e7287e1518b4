// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ScpiTestSet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sim {
namespace {

// SCPI's answer for a reading the instrument cannot give (over range, not a number).
constexpr double kOverRangeValue = 9.91e37;
// Power-on values that Reset writes back. The generator starts at 100 MHz and -130 dBm, and the
// meter is tuned to 50 MHz.
constexpr double kDefaultGeneratorHz = 100e6;
constexpr double kDefaultGeneratorDbm = -130;
constexpr double kDefaultMeterHz = 50e6;
// The smallest power turned into dBm. The logarithm of zero watts is minus infinity, so a dead
// input reads as this floor instead: 10 * log10(1e-12) + 30 = -90 dBm.
constexpr double kDbmFloorWatts = 1e-12;

// What a matched header asks for. Several spellings may share one value: READ, FETCh and MEASure
// all become MeterRead, and FmRate has two headers.
enum class Op {
    Identify,
    Reset,
    ClearStatus,
    OperationComplete,
    ErrorQuery,
    MeterUnit,
    MeterFrequency,
    MeterRead,
    GeneratorFrequency,
    GeneratorLevel,
    GeneratorOutput,
    FmDeviation,
    FmState,
    FmRate,
    Sinad,
    AudioRoute,
    AudioFrequency,
    AudioLevel,
    AudioOutput,
    Deviation,
    AfInput,
    AfLevel,
};

// A header as it may be written: its mnemonics in long form with the short form in capitals,
// optional ones in brackets.
struct Header {
    const char* pattern;
    Op op;
    // True for headers that need the question mark; sent without it, such a header is answered
    // with error -113.
    bool queryOnly;
};
// Command searches this table from the top and takes the first match. No row may consist of
// optional mnemonics alone, or an empty header would match it.
constexpr Header kHeaders[] = {
    {"*IDN", Op::Identify, true},
    {"*RST", Op::Reset, false},
    {"*CLS", Op::ClearStatus, false},
    {"*OPC", Op::OperationComplete, true},
    {"SYSTem ERRor [NEXT]", Op::ErrorQuery, true},
    {"UNIT POWer", Op::MeterUnit, false},
    {"SENSe FREQuency [CW]", Op::MeterFrequency, false},
    {"READ [POWer]", Op::MeterRead, true},
    {"FETCh [POWer]", Op::MeterRead, true},
    {"MEASure [POWer]", Op::MeterRead, true},
    {"[SOURce] FREQuency [CW]", Op::GeneratorFrequency, false},
    {"[SOURce] POWer [LEVel] [IMMediate] [AMPLitude]", Op::GeneratorLevel, false},
    {"OUTPut [STATe]", Op::GeneratorOutput, false},
    {"[SOURce] FM [DEViation]", Op::FmDeviation, false},
    {"[SOURce] FM STATe", Op::FmState, false},
    {"[SOURce] FM INTernal FREQuency", Op::FmRate, false},
    {"MEASure SINAD", Op::Sinad, true},
    {"[SOURce] FM FREQuency", Op::FmRate, false},
    {"AUDio ROUTe", Op::AudioRoute, false},
    {"AUDio FREQuency", Op::AudioFrequency, false},
    {"AUDio LEVel", Op::AudioLevel, false},
    {"AUDio OUTPut [STATe]", Op::AudioOutput, false},
    {"MEASure FM DEViation", Op::Deviation, true},
    {"AF INPut", Op::AfInput, false},
    {"MEASure AF LEVel", Op::AfLevel, true},
};

// One step of a header pattern. A word must equal one of the two forms exactly: SYSTem accepts
// SYST and SYSTEM, but not SYSTE.
struct Mnemonic {
    std::string shortForm;
    std::string longForm;
    bool optional;
};

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Splits a table pattern at its blanks. The mnemonics must be separated by exactly one blank,
// because an empty token has no first character to test for a bracket.
std::vector<Mnemonic> PatternOf(const char* pattern) {
    std::vector<Mnemonic> out;
    std::string_view rest(pattern);
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        std::string_view token = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        Mnemonic m{{}, {}, false};
        if (token.front() == '[') {
            m.optional = true;
            token = token.substr(1, token.size() - 2);
        }
        for (char c : token) {
            // Everything but small letters goes into the short form, so the star of *IDN stays in
            // it and both forms come out the same.
            if (!std::islower(static_cast<unsigned char>(c))) m.shortForm += c;
        }
        m.longForm = Upper(token);
        out.push_back(std::move(m));
    }
    return out;
}

// Tells whether the words from w on fit the pattern from p on, by recursion. An optional mnemonic
// is first tried as present, then as left out. POW:AMPL fits the generator level pattern: SOURce
// is skipped, POWer taken, LEVel and IMMediate skipped, AMPLitude taken.
bool Matches(const std::vector<std::string>& words, std::size_t w,
             const std::vector<Mnemonic>& pattern, std::size_t p) {
    // At the end of the pattern every word must be used up. This is why MEAS:SINAD does not stop
    // at MEASure [POWer]: SINAD would be left over, so the search goes on to its own row.
    if (p == pattern.size()) return w == words.size();
    const Mnemonic& m = pattern[p];
    if (w < words.size() && (words[w] == m.shortForm || words[w] == m.longForm) &&
        Matches(words, w + 1, pattern, p + 1))
        return true;
    return m.optional && Matches(words, w, pattern, p + 1);
}

// The header's mnemonics in capitals, numeric suffixes dropped ("sens1:freq" gives SENS FREQ).
std::vector<std::string> WordsOf(std::string_view header) {
    std::vector<std::string> words;
    if (!header.empty() && header.front() == ':') header.remove_prefix(1);
    while (!header.empty()) {
        const auto colon = header.find(':');
        std::string word = Upper(header.substr(0, colon));
        // Common commands, which begin with a star, keep their digits; elsewhere a trailing number
        // is taken as a channel suffix and dropped.
        if (word.empty() || word.front() != '*') {
            while (!word.empty() && std::isdigit(static_cast<unsigned char>(word.back())))
                word.pop_back();
        }
        words.push_back(std::move(word));
        header = colon == std::string_view::npos ? std::string_view{} : header.substr(colon + 1);
    }
    return words;
}

// Returns a view into the caller's text, so the result must not outlive that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A number with an optional unit suffix: "145 MHZ", "1.45E8", "-47.5DBM".
std::optional<double> NumberOf(std::string_view text, bool frequency) {
    // strtod needs a terminating null, which a view into the middle of a line does not have, hence
    // the copy. Both end and the unit text point into it.
    const std::string owned(Trim(text));
    if (owned.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(owned.c_str(), &end);
    // Refuses text that does not start with a number, and also "inf", "nan" and values too large
    // for a double, such as 1E999.
    if (end == owned.c_str() || !std::isfinite(value)) return std::nullopt;
    const std::string unit = Upper(Trim(std::string_view(end)));
    if (unit.empty()) return value;
    // The flag picks which units are legal: "145 MHZ" gives 145000000 as a frequency but nothing
    // as a level. A bare number passes either way and is taken as Hz or dBm.
    if (frequency) {
        if (unit == "HZ") return value;
        if (unit == "KHZ") return value * 1e3;
        if (unit == "MHZ") return value * 1e6;
        if (unit == "GHZ") return value * 1e9;
    } else if (unit == "DBM") {
        return value;
    }
    return std::nullopt;
}

// Volts with an optional unit: "0.1", "100 MV", "0.1V".
std::optional<double> VoltsOf(std::string_view text) {
    const std::string owned(Trim(text));
    if (owned.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(owned.c_str(), &end);
    if (end == owned.c_str() || !std::isfinite(value)) return std::nullopt;
    const std::string unit = Upper(Trim(std::string_view(end)));
    if (unit.empty() || unit == "V") return value;
    // Units are compared in capitals, so MV means millivolts here: "100 MV" gives 0.1.
    if (unit == "MV") return value / 1e3;
    return std::nullopt;
}

// Accepts ON, OFF, 1 and 0 in any letter case. Other numbers give no value, and the caller queues
// the error.
std::optional<bool> BooleanOf(std::string_view text) {
    const std::string word = Upper(Trim(text));
    if (word == "ON" || word == "1") return true;
    if (word == "OFF" || word == "0") return false;
    return std::nullopt;
}

// The format must take exactly one double. Text longer than 63 characters is cut, not written past
// the buffer.
std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// Starts from the same state as *RST, which also passes the defaults to the model before the first
// command arrives.
ScpiTestSet::ScpiTestSet(TestSetModel& model, std::uint64_t seed, TestSetFaults faults)
    : model_(model), seed_(seed), faults_(faults) {
    Reset(Clock::now());
}

std::string ScpiTestSet::Identity() const {
    if (faults_.wrongIdentity) return "Simulated,Frequency Counter,0,1.0";
    return "DebugParam,radiosim test set," + std::to_string(seed_) + ",1.0";
}

// Sets the instrument's own fields first and then passes them on, since the two update methods
// send whatever the fields hold at that moment. The counts of settings and queries are left alone,
// so *RST does not restart the faults that depend on them.
void ScpiTestSet::Reset(Clock::time_point now) {
    errors_.clear();
    dbm_ = false;
    generatorHz_ = kDefaultGeneratorHz;
    generatorDbm_ = kDefaultGeneratorDbm;
    outputOn_ = false;
    fmDeviationHz_ = 0;
    fmOn_ = false;
    fmRateHz_ = 0;
    audioRoute_ = AudioRoute::Mic;
    audioHz_ = 1000;
    audioVolts_ = 0;
    audioOn_ = false;
    afInput_ = AfInput::Disc;
    // The meter frequency has no field here: the model holds it and the query reads it back from
    // there. Both the model and its modulation part must be told, here and in the MeterFrequency
    // command.
    model_.SetMeterFrequency(kDefaultMeterHz);
    model_.Modulation().SetMeterFrequency(kDefaultMeterHz, now);
    UpdateGenerator(now);
    UpdateAudio(now);
}

// Sends the complete generator state, FM included, whichever field changed. Every change to one of
// these fields must be followed by this call, or the model goes on with the old values.
void ScpiTestSet::UpdateGenerator(Clock::time_point now) {
    model_.SetGenerator(generatorHz_, generatorDbm_, outputOn_);
    model_.Modulation().SetRfGenerator(generatorHz_, generatorDbm_, outputOn_, now);
    model_.Modulation().SetRfFm(fmDeviationHz_, fmRateHz_, fmOn_, now);
}

// The counterpart of UpdateGenerator for the audio side: generator settings and the selected AF
// input are sent together.
void ScpiTestSet::UpdateAudio(Clock::time_point now) {
    model_.Modulation().SetAudioGenerator(audioRoute_, audioHz_, audioVolts_, audioOn_, now);
    model_.Modulation().SetAfInput(afInput_, now);
}

// The queue is read from the front, oldest first. When it is full, the newest entry is replaced by
// the overflow message and the new error is lost, so the earliest errors survive.
void ScpiTestSet::PushError(int code, const char* text) {
    if (errors_.size() >= kMaxErrors) {
        errors_.back() = "-350,\"Queue overflow\"";
        return;
    }
    errors_.push_back(std::to_string(code) + ",\"" + text + "\"");
}

// Runs the commands of one line from left to right and joins their replies with semicolons. With
// no faults set, "OUTP ON;OUTP?;*OPC?" returns "1;1". Nothing is returned when no query was
// answered, which differs from an empty reply. Each header is matched from its beginning, without
// taking over the path of the command before it.
std::optional<std::string> ScpiTestSet::Execute(std::string_view line, Clock::time_point now) {
    std::string replies;
    bool answered = false;
    while (true) {
        const auto semicolon = line.find(';');
        const std::string_view command = Trim(line.substr(0, semicolon));
        if (!command.empty()) Command(command, now, replies, answered);
        // Must come before the line is shortened: npos + 1 wraps round to 0, so nothing would be
        // removed and the last command would repeat for ever.
        if (semicolon == std::string_view::npos) break;
        line.remove_prefix(semicolon + 1);
    }
    if (!answered) return std::nullopt;
    return replies;
}

// Handles one trimmed, non-empty command: split off the argument, find the header, apply the
// counted faults, then set or read. A failed setting queues an error and leaves its value as it
// was. The reply is appended to the line's replies only at the very end.
void ScpiTestSet::Command(std::string_view command, Clock::time_point now, std::string& replies,
                          bool& answered) {
    // The header ends at the first blank, so the question mark must touch it. "FREQ ?" is a
    // setting with the argument "?", which is refused as an illegal value.
    const auto space = command.find_first_of(" \t");
    std::string_view header = command.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view{} : Trim(command.substr(space));
    const bool query = !header.empty() && header.back() == '?';
    if (query) header.remove_suffix(1);

    const std::vector<std::string> words = WordsOf(header);
    // Built once, on the first command, in the order of kHeaders, so that an index found here also
    // picks the table row.
    static const std::vector<std::vector<Mnemonic>> patterns = [] {
        std::vector<std::vector<Mnemonic>> all;
        for (const Header& h : kHeaders) all.push_back(PatternOf(h.pattern));
        return all;
    }();
    const Header* found = nullptr;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (Matches(words, 0, patterns[i], 0)) {
            found = &kHeaders[i];
            break;
        }
    }
    if (!query) {
        // Counts every command without a question mark, even one whose header is unknown. The
        // injected error is only queued; the command itself still goes on.
        ++settings_;
        if (settings_ == faults_.errorAtSetting) PushError(-310, "System error");
    }
    // An unknown query leaves before it is counted and adds no reply, so the computer learns of it
    // only by reading the error queue.
    if (!found || (found->queryOnly && !query)) {
        PushError(-113, "Undefined header");
        return;
    }
    if (query) {
        ++queries_;
        // With a limit of 3, the fourth known query and those after it get no reply. They also
        // have no effect: an unanswered SYST:ERR? does not remove an error from the queue.
        // Settings keep working.
        if (faults_.stopAfterQueries > 0 && queries_ > faults_.stopAfterQueries) return;
    }

    std::string reply;
    auto badValue = [&] { PushError(-224, "Illegal parameter value"); };
    // Queues -109 itself, so callers just stop when it returns false and one bad command leaves
    // one error.
    auto needsValue = [&] {
        if (!argument.empty()) return true;
        PushError(-109, "Missing parameter");
        return false;
    };
    // A setting's argument as a number within [low, high], or nothing once its error is queued.
    auto valueWithin = [&](bool frequency, double low, double high) -> std::optional<double> {
        if (!needsValue()) return std::nullopt;
        const auto value = NumberOf(argument, frequency);
        if (!value) {
            badValue();
            return std::nullopt;
        }
        // Both limits are allowed values. A number that parses but lies outside gives -222, while
        // text that is no number gives -224.
        if (*value < low || *value > high) {
            PushError(-222, "Data out of range");
            return std::nullopt;
        }
        return value;
    };
    // FM settings take any frequency from zero up; below zero is an illegal value, not a range.
    auto hzFromZero = [&]() -> std::optional<double> {
        if (!needsValue()) return std::nullopt;
        const auto hz = NumberOf(argument, true);
        if (hz && *hz >= 0) return hz;
        badValue();
        return std::nullopt;
    };
    auto onOff = [&]() -> std::optional<bool> {
        if (!needsValue()) return std::nullopt;
        const auto on = BooleanOf(argument);
        if (!on) badValue();
        return on;
    };
    auto stateReply = [](bool on) { return on ? "1" : "0"; };
    // A number setting kept here: the query reads it back in `format`; a setting that parses
    // takes the value and passes the state on to the model.
    auto numberSetting = [&](const char* format, double& field, auto parse,
                             void (ScpiTestSet::*update)(Clock::time_point)) {
        // A query never calls parse, so an argument after the question mark is ignored and cannot
        // raise an error.
        if (query) {
            reply = Format(format, field);
        } else if (const std::optional<double> value = parse()) {
            field = *value;
            (this->*update)(now);
        }
    };
    auto switchSetting = [&](bool& field, void (ScpiTestSet::*update)(Clock::time_point)) {
        if (query) {
            reply = stateReply(field);
        } else if (const std::optional<bool> on = onOff()) {
            field = *on;
            (this->*update)(now);
        }
    };

    switch (found->op) {
        case Op::Identify: reply = Identity(); break;
        case Op::Reset: Reset(now); break;
        case Op::ClearStatus: errors_.clear(); break;
        case Op::OperationComplete: reply = "1"; break;
        // Reading takes the oldest error out of the queue, so a computer that wants them all asks
        // until it gets +0.
        case Op::ErrorQuery:
            if (errors_.empty()) {
                reply = "+0,\"No error\"";
            } else {
                reply = errors_.front();
                errors_.pop_front();
            }
            break;
        // Affects only how MeterRead writes its result, so nothing is passed to the model.
        case Op::MeterUnit:
            if (query) {
                reply = dbm_ ? "DBM" : "W";
            } else if (needsValue()) {
                const std::string unit = Upper(argument);
                if (unit == "W" || unit == "WATT") {
                    dbm_ = false;
                } else if (unit == "DBM") {
                    dbm_ = true;
                } else {
                    badValue();
                }
            }
            break;
        case Op::MeterFrequency:
            if (query) {
                reply = Format("%.0f", model_.MeterFrequency());
            } else if (const auto hz = valueWithin(true, kMinFrequencyHz, kMaxFrequencyHz)) {
                model_.SetMeterFrequency(*hz);
                model_.Modulation().SetMeterFrequency(*hz, now);
            }
            break;
        case Op::MeterRead: {
            const double watts = model_.MeterWatts(now);
            // The fault and a real overload look alike to the computer: both give 9.91E+37,
            // whatever the unit.
            if (faults_.overRange || watts > TestSetModel::kMeterMaxWatts) {
                reply = Format("%.2E", kOverRangeValue);
            } else if (dbm_) {
                // Watts to dBm: 10 * log10(watts) gives decibels above one watt, and 30 more makes
                // that milliwatts. 5 W gives 6.990 + 30 = 36.990.
                reply = Format("%.3f", 10.0 * std::log10(std::max(watts, kDbmFloorWatts)) + 30.0);
            } else {
                reply = Format("%.6E", watts);
            }
            break;
        }
        case Op::GeneratorFrequency:
            numberSetting(
                "%.0f", generatorHz_,
                [&] { return valueWithin(true, kMinFrequencyHz, kMaxFrequencyHz); },
                &ScpiTestSet::UpdateGenerator);
            break;
        case Op::GeneratorLevel:
            numberSetting(
                "%.2f", generatorDbm_,
                [&] { return valueWithin(false, kMinLevelDbm, kMaxLevelDbm); },
                &ScpiTestSet::UpdateGenerator);
            break;
        case Op::GeneratorOutput: switchSetting(outputOn_, &ScpiTestSet::UpdateGenerator); break;
        case Op::FmDeviation:
            numberSetting("%.0f", fmDeviationHz_, hzFromZero, &ScpiTestSet::UpdateGenerator);
            break;
        case Op::FmState: switchSetting(fmOn_, &ScpiTestSet::UpdateGenerator); break;
        case Op::FmRate:
            numberSetting("%.0f", fmRateHz_, hzFromZero, &ScpiTestSet::UpdateGenerator);
            break;
        case Op::Sinad: reply = Format("%.2f", model_.SinadDb(now)); break;
        case Op::AudioRoute:
            if (query) {
                reply = audioRoute_ == AudioRoute::Mod ? "MOD" : "MIC";
            } else if (needsValue()) {
                const std::string input = Upper(argument);
                if (input == "MIC" || input == "MOD") {
                    audioRoute_ = input == "MOD" ? AudioRoute::Mod : AudioRoute::Mic;
                    UpdateAudio(now);
                } else {
                    badValue();
                }
            }
            break;
        // Takes the same units as the radio frequencies, so "1 KHZ" is read as 1000. Zero is out
        // of range; silence is set by level or output state.
        case Op::AudioFrequency:
            numberSetting(
                "%.1f", audioHz_, [&] { return valueWithin(true, 1, kMaxAudioHz); },
                &ScpiTestSet::UpdateAudio);
            break;
        // Written out instead of using numberSetting because the value carries volt units. "50 MV"
        // is kept as 0.05 and read back as 0.050000.
        case Op::AudioLevel:
            if (query) {
                reply = Format("%.6f", audioVolts_);
            } else if (needsValue()) {
                const auto volts = VoltsOf(argument);
                if (!volts) {
                    badValue();
                } else if (*volts < 0 || *volts > kMaxAudioVolts) {
                    PushError(-222, "Data out of range");
                } else {
                    audioVolts_ = *volts;
                    UpdateAudio(now);
                }
            }
            break;
        case Op::AudioOutput: switchSetting(audioOn_, &ScpiTestSet::UpdateAudio); break;
        case Op::Deviation: reply = Format("%.1f", model_.Modulation().DeviationHz(now)); break;
        case Op::AfInput:
            if (query) {
                reply = afInput_ == AfInput::Speaker ? "SPK" : "DISC";
            } else if (needsValue()) {
                const std::string input = Upper(argument);
                // SPK and SPEAKER select the same input, and the query answers with SPK for both.
                if (input == "DISC" || input == "SPK" || input == "SPEAKER") {
                    afInput_ = input == "DISC" ? AfInput::Disc : AfInput::Speaker;
                    UpdateAudio(now);
                } else {
                    badValue();
                }
            }
            break;
        case Op::AfLevel: reply = Format("%.6f", model_.Modulation().AfLevelVolts(now)); break;
    }
    // The separator depends on answered, not on whether replies holds text, so an empty reply
    // still keeps its place in the line.
    if (query) {
        if (answered) replies += ';';
        replies += reply;
        answered = true;
    }
}

}  // namespace sim
