// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One identified instrument connection. Several roles (meter, generator, analyzer) may share
// one: a radio test set has all three.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "instr/ScpiProfile.h"
#include "instr/Transport.h"

namespace dp {

class SerialTrace;
class TransportFailure;

class Instrument {
public:
    // Opens the URL's transport and asks profile.identify. `trace` (may be null) receives
    // every line sent and received.
    static std::shared_ptr<Instrument> Connect(const std::string& url, const ScpiProfile& profile,
                                               std::shared_ptr<SerialTrace> trace = nullptr);
    // The same over a transport already open (a connection made by other means).
    static std::shared_ptr<Instrument> Attach(std::unique_ptr<Transport> transport,
                                              const ScpiProfile& profile,
                                              std::shared_ptr<SerialTrace> trace = nullptr);

    const std::string& Url() const;
    const std::string& Identity() const;  // the *IDN? reply
    const ScpiProfile& Profile() const;

    // A setting: sends the line, then checks the error queue; an error throws. `within` bounds
    // the error query's wait instead of the profile's time-out.
    void Send(const std::string& line);
    void Send(const std::string& line, std::chrono::milliseconds within);
    // A query: the reply line; no reply within the time-out throws.
    std::string Query(const std::string& line);
    // A query whose reply must be a number; `within` bounds the wait instead of the profile's
    // time-out.
    double QueryNumber(const std::string& line);
    double QueryNumber(const std::string& line, std::chrono::milliseconds within);
    // "URL (IDN)": how errors name the instrument.
    std::string Name() const;

    // A line sent without the error check, failures swallowed: for the way out (the output
    // switched off after a failure), where only the first failure is reported.
    void WriteQuietly(const std::string& line) noexcept;
    // From another thread (a stop): the exchange under way fails at once, and every one after it
    // until Reconnect.
    void Abort() noexcept;
    bool Aborted() const { return aborted_; }
    // The connection made again (after it dropped, or after Abort); throws InstrumentError.
    void Reconnect();

    // Throws the one-line error: the instrument's name, the line and the cause.
    [[noreturn]] void Fail(const std::string& line, const std::string& cause) const;

    // Every exchange holds this lock, so that the way out of the process (a signal watcher
    // switching the output off) never cuts into a line, and nothing is sent after it.
    using Lock = std::unique_lock<std::recursive_mutex>;
    Lock Hold() { return Lock(exchange_); }

private:
    Instrument(std::unique_ptr<Transport> transport, const ScpiProfile& profile,
               std::shared_ptr<SerialTrace> trace);
    void Write(const std::string& line);
    // A query whose failure is left as the transport's (TransportFailure).
    std::string Exchange(const std::string& line);
    std::string Exchange(const std::string& line, std::chrono::milliseconds timeout);
    std::string Cause(const TransportFailure& failure) const;

    // An instrument whose queue never empties is not read without end.
    static constexpr int kMaxQueuedErrors = 20;

    std::unique_ptr<Transport> transport_;
    std::mutex transportMutex_;  // the pointer's swap in Reconnect against Abort
    std::atomic<bool> aborted_{false};
    ScpiProfile profile_;
    std::shared_ptr<SerialTrace> trace_;
    std::string identity_;
    std::recursive_mutex exchange_;
};

}  // namespace dp
