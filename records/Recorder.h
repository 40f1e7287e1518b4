// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the front ends record through: the station's records database, and for a shared server
// the local outbox that keeps a record the server could not take. Recording never holds the
// radio work up: a record the server refuses waits in the outbox and is sent on the next run
// (or by `records sync`). Safe to use from several threads (one radio each).
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "records/Record.h"
#include "records/RecordStore.h"
#include "records/RecordsLocation.h"

namespace dp {

struct StoreOutcome {
    bool stored = false;        // in the records database
    bool queued = false;        // in the outbox, for the shared server
    std::string error;          // why the database did not take it (masked); empty when it did
    bool published = false;     // its summary is at the broker
    bool awaitsBroker = false;  // its summary waits in the outbox for the broker
    std::string brokerError;    // why the broker did not take it (masked)
};

struct SyncOutcome {
    std::size_t sent = 0;     // records the server took
    std::size_t present = 0;  // records it had already (a sync cut short before): not sent again
    std::size_t left = 0;     // records still in the outbox
    std::string error;        // why the server could not be reached or took no more
    std::size_t messagesSent = 0;  // summaries the broker took
    std::size_t messagesLeft = 0;  // summaries still waiting for it
    std::string brokerError;
};

class Recorder {
public:
    explicit Recorder(RecordsSettings settings);
    ~Recorder();

    const RecordsSettings& Settings() const { return settings_; }

    // A record of `command`: a new uid, the time now, this station and operator.
    Record NewRecord(const std::string& command, const std::string& port, const std::string& serial,
                     const std::string& programVersion) const;

    // Makes the record before the radio is touched (--require-records): stored as "started" in
    // the records database itself, not the outbox. The error when it cannot be.
    std::optional<std::string> Begin(Record& record);
    // Stores the finished record (completing one begun); when the shared server cannot take it,
    // in the outbox. Then sends what the outbox held, the server being there.
    StoreOutcome Store(Record& record);
    // Sends the outbox's records to the shared server, oldest first, each once, and the
    // summaries that wait for the broker.
    SyncOutcome Sync();

    // The records database, opened on first use (RecordsError when it cannot be).
    RecordStore& Primary();

private:
    SyncOutcome SyncLocked();
    StoreOutcome StoreLocked(Record& record);
    // Sends the summaries waiting in the outbox: how many went, how many wait, and why.
    struct BrokerFlush {
        std::size_t sent = 0;
        std::size_t left = 0;
        std::string error;
    };
    // `evenIfAway`: tried although the broker was not reached a moment ago (a sync asks).
    BrokerFlush FlushBroker(bool evenIfAway);

    RecordsSettings settings_;
    std::mutex mutex_;
    std::unique_ptr<RecordStore> primary_;
    // A broker that was not reached is not tried again for a while by the records after: each
    // would wait for it as long again (the summaries wait in the outbox meanwhile).
    std::chrono::steady_clock::time_point brokerAwayUntil_{};
    std::string brokerAwayError_;
};

}  // namespace dp
