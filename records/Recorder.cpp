// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/Recorder.h"

#include <filesystem>

#include "records/RecordSummary.h"

namespace dp {
namespace {

// How long a broker that was not reached is left alone by the records after.
constexpr std::chrono::seconds kBrokerAwayPause{30};

}  // namespace

// Opens nothing: the database is connected by the first call that needs Primary(), so an
// unreachable server shows up there and not while the program starts.
Recorder::Recorder(RecordsSettings settings) : settings_(std::move(settings)) {}
Recorder::~Recorder() = default;

// Only fills a Record in memory, without the lock or a database. The outcome begins as started, so
// the caller has to set the final one before Store.
Record Recorder::NewRecord(const std::string& command, const std::string& port,
                           const std::string& serial, const std::string& programVersion) const {
    Record record;
    // The uid ties the later steps together: Begin and Store put the same record under it, the
    // outbox copy keeps it, and the broker message is queued under it.
    record.uid = NewRecordUid();
    record.timeUtc = UtcNow();
    record.station = settings_.station;
    record.operatorName = settings_.operatorName;
    record.programVersion = programVersion;
    record.port = port;
    record.serial = serial;
    record.command = command;
    record.outcome = kOutcomeStarted;
    return record;
}

// Takes no lock itself, because Begin, StoreLocked and SyncLocked call it with mutex_ held and
// that mutex is not recursive. The reference lasts only until a failure resets primary_, so fetch
// it anew for each use.
RecordStore& Recorder::Primary() {
    // A connection that failed is tried again on the next use: the server may be back.
    if (!primary_) primary_ = std::make_unique<RecordStore>(settings_.primary);
    return *primary_;
}

// Works on a copy, so the caller's rows and outcome stay as they are; only the database id comes
// back. A failure is returned as text and not put in the outbox, which lets the caller stop before
// the radio is touched.
std::optional<std::string> Recorder::Begin(Record& record) {
    const std::lock_guard lock(mutex_);
    Record started = record;
    started.outcome = kOutcomeStarted;
    started.rows.clear();
    try {
        Primary().Put(started);
        record.id = started.id;
        return std::nullopt;
    } catch (const RecordsError& failure) {
        primary_.reset();
        return failure.what();
    }
}

StoreOutcome Recorder::Store(Record& record) {
    const std::lock_guard lock(mutex_);
    StoreOutcome outcome = StoreLocked(record);
    // A summary is queued only for a record that is kept somewhere, in the database or the outbox;
    // otherwise the broker would announce a record that no store holds.
    if (!settings_.broker || !(outcome.stored || outcome.queued)) return outcome;
    // Kept first and sent from the outbox: a broker that is away, or a process ended while
    // sending, leaves the summary there for the next run.
    try {
        RecordStore outbox({RecordsBackend::Sqlite, settings_.outbox.string()});
        outbox.QueueMessage(
            {record.uid, settings_.broker->TopicFor(record.station), RecordSummaryJson(record)});
    } catch (const RecordsError& failure) {
        // Only the broker's part has failed: stored and queued keep what StoreLocked reported.
        outcome.brokerError = std::string("summary not kept for the broker: ") + failure.what();
        return outcome;
    }
    const BrokerFlush flushed = FlushBroker(false);
    outcome.brokerError = flushed.error;
    // Judged by the whole queue, not by this one message: with three waiting and two taken, left
    // is 1 and the outcome says awaitsBroker.
    outcome.published = flushed.left == 0 && flushed.error.empty();
    outcome.awaitsBroker = !outcome.published;
    return outcome;
}

// Expects mutex_ to be held, as Store and Sync do, since it reads and writes the brokerAway
// members. Its failures come back in the error field.
Recorder::BrokerFlush Recorder::FlushBroker(bool evenIfAway) {
    BrokerFlush flush;
    if (!settings_.broker) return flush;
    std::error_code ec;
    // Opening the store would create the file, so an outbox that does not exist is left that way:
    // nothing can be waiting in it.
    if (!std::filesystem::exists(settings_.outbox, ec)) return flush;
    try {
        RecordStore outbox({RecordsBackend::Sqlite, settings_.outbox.string()});
        const std::vector<BrokerMessage> waiting = outbox.QueuedMessages();
        flush.left = waiting.size();
        if (waiting.empty()) return flush;
        const auto now = std::chrono::steady_clock::now();
        // The pause counts from before the attempt: if a try begun at 0 s fails after 10 s, a
        // record at 20 s returns at once with its summary still waiting, and one at 30 s tries
        // again.
        if (!evenIfAway && now < brokerAwayUntil_) {
            flush.error = brokerAwayError_ + " (a moment ago; not tried again yet)";
            return flush;
        }
        const PublishOutcome published =
            PublishToBroker(*settings_.broker, "debugparam-" + NewRecordUid().substr(0, 12),
                            waiting, [&](const std::string& uid) {
                                // Each message leaves the outbox as soon as it is reported taken,
                                // so an interrupted flush repeats none of those. Removing comes
                                // before counting: if it throws, the message still counts as left.
                                outbox.RemoveMessage(uid);
                                ++flush.sent;
                                --flush.left;
                            });
        flush.error = published.error;
        // Any contact clears the pause, even one that ended in an error; only a broker that was
        // not reached starts it.
        brokerAwayUntil_ =
            published.reached ? std::chrono::steady_clock::time_point{} : now + kBrokerAwayPause;
        brokerAwayError_ = published.error;
    } catch (const RecordsError& failure) {
        flush.error = failure.what();
    }
    return flush;
}

StoreOutcome Recorder::StoreLocked(Record& record) {
    StoreOutcome outcome;
    try {
        Primary().Put(record);
        outcome.stored = true;
    } catch (const RecordsError& failure) {
        primary_.reset();
        outcome.error = failure.what();
    }
    // The outbox stands in for a shared server only. When a local SQLite database fails, stored
    // and queued both stay false and the error is all the caller gets.
    if (settings_.primary.backend != RecordsBackend::Postgresql) return outcome;
    if (!outcome.stored) {
        try {
            RecordStore outbox({RecordsBackend::Sqlite, settings_.outbox.string()});
            // Put sets the id of what it stores, so a copy goes in: the outbox's own row number
            // must not end up in the caller's record.
            Record queued = record;
            outbox.Put(queued);
            outcome.queued = true;
        } catch (const RecordsError& failure) {
            outcome.error += "; not kept in the outbox either: " + std::string(failure.what());
        }
        return outcome;
    }
    // The server has just taken a record, so this is a good moment to send the older ones. The
    // result is dropped, as this record is stored whatever becomes of them.
    SyncLocked();
    return outcome;
}

SyncOutcome Recorder::Sync() {
    const std::lock_guard lock(mutex_);
    SyncOutcome outcome = SyncLocked();
    // Runs even when the primary is SQLite and SyncLocked had nothing to do, since summaries wait
    // in the outbox for either kind of database.
    const BrokerFlush flushed = FlushBroker(true);
    outcome.messagesSent = flushed.sent;
    outcome.messagesLeft = flushed.left;
    outcome.brokerError = flushed.error;
    return outcome;
}

SyncOutcome Recorder::SyncLocked() {
    SyncOutcome outcome;
    if (settings_.primary.backend != RecordsBackend::Postgresql) return outcome;
    std::error_code ec;
    if (!std::filesystem::exists(settings_.outbox, ec)) return outcome;
    try {
        RecordStore outbox({RecordsBackend::Sqlite, settings_.outbox.string()});
        std::vector<Record> waiting = outbox.All();
        outcome.left = waiting.size();
        for (Record& record : waiting) {
            // Put overwrites record.id with the server's id, so the outbox's id is saved first;
            // Remove would otherwise take out the wrong row or none.
            const std::int64_t localId = record.id;
            try {
                if (Primary().Put(record))
                    ++outcome.sent;
                else
                    ++outcome.present;
            } catch (const RecordsError& failure) {
                // The first failure ends the run and the rest keep their place in the outbox: with
                // five waiting and the third failing, two are gone from it and left is 3.
                primary_.reset();
                outcome.error = failure.what();
                break;
            }
            // The server has it: a sync cut short here finds it there next time, and does not
            // send it twice.
            outbox.Remove(localId);
            --outcome.left;
        }
    } catch (const RecordsError& failure) {
        if (outcome.error.empty()) outcome.error = failure.what();
    }
    return outcome;
}

}  // namespace dp
