// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/Instrument.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "instr/ScpiText.h"
#include "instr/TransportFailure.h"
#include "link/SerialTrace.h"

namespace dp {
namespace {

// Sends SCPI lines over one transport under a lock, traces them, and turns transport failures into
// errors that name the instrument, the line and the cause. Connect opens a transport and hands it
// to Attach, which fills in the identity before the object is given out. Send writes a setting and
// then reads the error queue; queries go through Exchange, which lets the transport's failure out
// so that its callers can word it for Fail. The lock is recursive because these calls nest. Abort
// stays outside it, using the atomic flag and the pointer's own mutex.
bool IsNoError(const std::string& reply) {
    return reply.starts_with("0") || reply.starts_with("+0");
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

Instrument::Instrument(std::unique_ptr<Transport> transport, const ScpiProfile& profile,
                       std::shared_ptr<SerialTrace> trace)
    : transport_(std::move(transport)), profile_(profile), trace_(std::move(trace)) {}

std::shared_ptr<Instrument> Instrument::Connect(const std::string& url, const ScpiProfile& profile,
                                                std::shared_ptr<SerialTrace> trace) {
    if (trace) trace->WriteText(url, TraceDirection::Port, "connect");
    std::unique_ptr<Transport> transport;
    try {
        transport = OpenTransport(url, profile.timeout);
    } catch (const InstrumentError& e) {
        // No Instrument exists yet whose Fail could trace this, so the failed opening is recorded
        // here before it goes on to the caller.
        if (trace) trace->WriteText(url, TraceDirection::Port, e.what());
        throw;
    }
    return Attach(std::move(transport), profile, std::move(trace));
}

std::shared_ptr<Instrument> Instrument::Attach(std::unique_ptr<Transport> transport,
                                               const ScpiProfile& profile,
                                               std::shared_ptr<SerialTrace> trace) {
    // The constructor is private, so make_shared could not reach it.
    std::shared_ptr<Instrument> instrument(
        new Instrument(std::move(transport), profile, std::move(trace)));
    // Until this reply is stored, Name() gives the URL alone, and so does an error from this very
    // query.
    if (!profile.identify.empty()) instrument->identity_ = instrument->Query(profile.identify);
    // With an empty identify text the identity stays empty, so an expected text is then never
    // found and the connection is refused.
    if (!profile.expectIdentity.empty() &&
        instrument->identity_.find(profile.expectIdentity) == std::string::npos)
        instrument->Fail(profile.identify, "this is not the instrument expected (\"" +
                                               profile.expectIdentity + "\")");
    return instrument;
}

const std::string& Instrument::Url() const { return transport_->Url(); }
const std::string& Instrument::Identity() const { return identity_; }
const ScpiProfile& Instrument::Profile() const { return profile_; }

std::string Instrument::Name() const {
    return identity_.empty() ? Url() : Url() + " (" + ShownReply(identity_) + ")";
}

void Instrument::Fail(const std::string& line, const std::string& cause) const {
    const std::string message = Name() + ": " + line + ": " + cause;
    if (trace_) trace_->WriteText(Url(), TraceDirection::Port, message);
    throw InstrumentError(message);
}

void Instrument::Write(const std::string& line) {
    const Lock lock = Hold();
    if (trace_) trace_->WriteText(Url(), TraceDirection::Sent, line);
    try {
        // Thrown inside the try, so that a refused line gets the same wording through Cause as one
        // that broke off.
        if (aborted_) throw TransportFailure(Url(), line, "aborted");
        transport_->WriteLine(line);
    } catch (const TransportFailure& e) {
        Fail(line, Cause(e));
    }
}

void Instrument::Send(const std::string& line) { Send(line, profile_.timeout); }

void Instrument::Send(const std::string& line, std::chrono::milliseconds within) {
    // Held from the setting to the last error reply, so that no other thread's line can come
    // between them and have its error blamed on this one.
    const Lock lock = Hold();
    Write(line);
    if (profile_.errorQuery.empty()) return;
    // The queue is read to its end, so that an old error does not turn up at a later setting.
    // A failing check is named after the setting it checks.
    auto check = [&] {
        try {
            return Exchange(profile_.errorQuery, within);
        } catch (const TransportFailure& e) {
            Fail(line, profile_.errorQuery + " after it: " + Cause(e));
        }
    };
    std::string reply = check();
    std::string first;
    // Replies of -113, -222 and 0 run the loop twice and report -113, the oldest. At most 21
    // queries are made, each with its own `within`, so the whole check may take longer than
    // `within`.
    for (int i = 0; i < kMaxQueuedErrors && !IsNoError(reply); ++i) {
        if (first.empty()) first = reply;
        reply = check();
    }
    if (!first.empty()) Fail(line, "the instrument reports " + ShownReply(first));
}

std::string Instrument::Exchange(const std::string& line) {
    return Exchange(line, profile_.timeout);
}

std::string Instrument::Exchange(const std::string& line, std::chrono::milliseconds timeout) {
    // Covers both the sending and the wait, so that a reply cannot be taken by another thread's
    // query.
    const Lock lock = Hold();
    if (trace_) trace_->WriteText(Url(), TraceDirection::Sent, line);
    if (aborted_) throw TransportFailure(Url(), line, "aborted");
    std::string reply = transport_->Query(line, timeout);
    if (trace_) trace_->WriteText(Url(), TraceDirection::Received, reply);
    return reply;
}

std::string Instrument::Query(const std::string& line) {
    try {
        return Exchange(line);
    } catch (const TransportFailure& e) {
        Fail(line, Cause(e));
    }
}

std::string Instrument::Cause(const TransportFailure& failure) const {
    // An abort makes the waiting exchange fail with some transport error; the flag tells that
    // apart from a real fault.
    return aborted_ ? "the wait was abandoned for a stop" : failure.Cause();
}

void Instrument::Abort() noexcept {
    // Set before the transport is broken off, so that the exchange which then fails already finds
    // the flag when Cause words its error.
    aborted_ = true;
    // The exchange lock is not taken here: the waiting thread holds it until its reply comes, and
    // Abort would wait for the very exchange it is to end.
    const std::lock_guard lock(transportMutex_);
    transport_->Abort();
}

void Instrument::Reconnect() {
    const Lock lock = Hold();
    const std::string url = Url();
    if (trace_) trace_->WriteText(url, TraceDirection::Port, "connect again");
    std::unique_ptr<Transport> fresh;
    try {
        // If this throws, the old transport and the abort flag stay as they were.
        fresh = OpenTransport(url, profile_.timeout);
    } catch (const InstrumentError& e) {
        if (trace_) trace_->WriteText(url, TraceDirection::Port, e.what());
        throw;
    }
    {
        const std::lock_guard swap(transportMutex_);
        // The old transport moves into `fresh` and is destroyed on return, after the swap's mutex
        // is released, so closing it does not hold up Abort. The identity is kept and not asked
        // again.
        transport_.swap(fresh);
    }
    aborted_ = false;
}

double Instrument::QueryNumber(const std::string& line) {
    return QueryNumber(line, profile_.timeout);
}

double Instrument::QueryNumber(const std::string& line, std::chrono::milliseconds within) {
    std::string reply;
    try {
        reply = Exchange(line, within);
    } catch (const TransportFailure& e) {
        Fail(line, Cause(e));
    }
    const std::string text = Trimmed(reply);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole trimmed text must be one finite number: "+1.25E-1" gives 0.125, while "1.5 V",
    // "nan" and "1e999" fail. Empty text needs its own test, since there the end pointer matches.
    // SCPI's 9.91E37 is finite and passes, so range checks are left to the callers.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
        Fail(line, "the reply \"" + ShownReply(reply) + "\" is not a number");
    }
    return value;
}

void Instrument::WriteQuietly(const std::string& line) noexcept {
    try {
        // Taken inside the try because locking can throw, which would end the process in a
        // noexcept method. The abort flag is not consulted, so the line is still tried after a
        // stop.
        const Lock lock = Hold();
        if (trace_) trace_->WriteText(Url(), TraceDirection::Sent, line);
        transport_->WriteLine(line);
    } catch (...) {
        // The way out goes on; the caller has a failure of its own to report.
    }
}

}  // namespace dp
