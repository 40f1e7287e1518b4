// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test set's SCPI front panel: one instrument with a power meter, a signal generator and
// an audio analyzer, speaking the generic commands that standard instruments accept.
//
//   *IDN?  *RST  *CLS  *OPC?  SYSTem:ERRor[:NEXT]?      (queue of up to kMaxErrors)
//   UNIT:POWer W|DBM          SENSe:FREQuency <hz>       READ? | FETCh? | MEASure[:POWer]?
//   [SOURce:]FREQuency[:CW] <hz>   [SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude] <dbm>
//   OUTPut[:STATe] ON|OFF|1|0      [SOURce:]FM[:DEViation] <hz>, FM:STATe, FM:INTernal:FREQuency
//   MEASure:SINAD?
//   AUDio:ROUTe MIC|MOD   AUDio:FREQuency <hz>   AUDio:LEVel <volts rms>   AUDio:OUTPut ON|OFF
//   MEASure:FM:DEViation? (peak, Hz, of the carrier at SENSe:FREQuency)
//   AF:INPut DISC|SPK     MEASure:AF:LEVel? (volts rms)   [SOURce:]FM:FREQuency <hz> (the tone)
// Every setting has its query form. Mnemonics match in their short or long form, any case,
// with a numeric suffix ignored (SENS1); several commands may share a line, split by ';'.
// An unknown header or a bad value goes into the error queue, as an instrument does.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "sim/TestSetModel.h"

namespace sim {

// What can go wrong with the test set, for the tests of everything that talks to it.
struct TestSetFaults {
    int stopAfterQueries = 0;  // answers only the first N queries; settings still work (0: all)
    std::chrono::milliseconds replyDelay{0};  // each reply goes out this much later
    bool wrongIdentity = false;               // *IDN? names another instrument
    int errorAtSetting = 0;  // the N-th setting puts an error into the queue (0: never)
    bool overRange = false;  // every meter reading is SCPI's over-range value
};

class ScpiTestSet {
public:
    using Clock = TestSetModel::Clock;

    ScpiTestSet(TestSetModel& model, std::uint64_t seed, TestSetFaults faults = {});

    // One received line; the reply line of its queries (none for settings only, and none once
    // the test set has stopped answering).
    std::optional<std::string> Execute(std::string_view line, Clock::time_point now);
    const TestSetFaults& Faults() const { return faults_; }
    std::string Identity() const;
    bool OutputOn() const { return outputOn_; }

    static constexpr std::size_t kMaxErrors = 10;
    static constexpr double kMaxLevelDbm = 13;
    static constexpr double kMinLevelDbm = -140;
    static constexpr double kMinFrequencyHz = 100e3;
    static constexpr double kMaxFrequencyHz = 3e9;
    static constexpr double kMaxAudioVolts = 10;
    static constexpr double kMaxAudioHz = 100e3;

private:
    // One command of a line; appends the reply of a query to `replies`.
    void Command(std::string_view command, Clock::time_point now, std::string& replies,
                 bool& answered);
    void Reset(Clock::time_point now);
    void PushError(int code, const char* text);
    void UpdateGenerator(Clock::time_point now);
    void UpdateAudio(Clock::time_point now);

    TestSetModel& model_;
    std::uint64_t seed_;
    TestSetFaults faults_;
    std::deque<std::string> errors_;
    int queries_ = 0;
    int settings_ = 0;
    bool dbm_ = false;  // meter unit
    double generatorHz_ = 0;
    double generatorDbm_ = 0;
    bool outputOn_ = false;
    double fmDeviationHz_ = 0;
    bool fmOn_ = false;
    double fmRateHz_ = 0;
    AudioRoute audioRoute_ = AudioRoute::Mic;
    double audioHz_ = 0;
    double audioVolts_ = 0;
    bool audioOn_ = false;
    AfInput afInput_ = AfInput::Disc;
};

}  // namespace sim
