// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records in one database, SQLite or PostgreSQL, through one SOCI code path. Opening brings
// the schema up to date (see Schema.h); every record is stored in one transaction, so that a
// process killed at any moment leaves the whole record or none of it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/BrokerPublisher.h"
#include "records/LineYield.h"
#include "records/Record.h"
#include "records/RecordsLocation.h"
#include "records/StationRuns.h"

namespace soci {
class session;
}

namespace dp {

// A database that cannot be opened, read or written; the text never holds a password.
class RecordsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a look-up keeps: empty members filter nothing. `since` is compared with the records'
// UTC times ("2026-12-25" or "2026-12-25T08:00").
struct RecordFilter {
    std::string serial{};
    std::string station{};
    std::string since{};
    std::string command{};
    std::size_t limit = 0;  // 0: every record
};

// How many result rows of one point and field there are, and how many of them are flagged.
struct FlagCount {
    std::string band;
    int point = 0;
    std::string field;
    std::int64_t rows = 0;
    std::int64_t flagged = 0;
};

// One finished alignment of a table: its record's radio and the values its rows set there.
struct AlignedValues {
    std::int64_t record = 0;
    std::string serial;
    struct Value {
        std::string band;
        int point = 0;
        std::string field;
        std::int64_t value = 0;
    };
    std::vector<Value> values;  // the rows of the table with a new value and no flag
};

// A finished write's set, by its digest: what LineStats walks.
struct WrittenSet {
    std::int64_t id = 0;
    std::string serial;
    std::string command;
    std::string afterSha256;
};

// A point and field a station run aligned (its align rows that set a value).
struct WrittenPoint {
    std::int64_t recordId = 0;
    std::string band;
    int point = 0;
    std::string field;
};

class RecordStore {
public:
    // Connects (an SQLite file is created with its folder; WAL mode and a busy time-out) and
    // migrates the schema. Throws RecordsError.
    explicit RecordStore(const RecordsLocation& location);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    const RecordsLocation& Location() const { return location_; }
    int SchemaVersion();

    // Stores `record`, its sets (each once, under its SHA-256) and its rows in one transaction;
    // sets its id and digests. A record whose uid is stored already is not stored twice: one
    // left "started" is completed by this one, any other is kept and false returned.
    bool Put(Record& record);

    // Newest first, with the sets' digests but without the sets or rows.
    std::vector<Record> List(const RecordFilter& filter);
    // One record with its rows and sets; nullopt when there is no such id.
    std::optional<Record> Find(std::int64_t id);
    // Every record, oldest first, with rows and sets (what an outbox sends).
    std::vector<Record> All();
    // Takes a record and its rows out (an outbox, once the server has it).
    void Remove(std::int64_t id);
    std::size_t Count();

    // A stored set by its digest.
    std::optional<WindowBytes> Set(const std::string& sha256);
    // The newest `count` finished records (outcome done) with result rows of `table`, of
    // `station` when not empty and of the radios `wanted` takes (by serial), newest first.
    std::vector<AlignedValues> LastAlignments(const std::string& table, const std::string& station,
                                              const std::function<bool(const std::string&)>& wanted,
                                              std::size_t count);
    // The result rows of `table` (and `band`, when not empty) per point and field.
    std::vector<FlagCount> FlagCounts(const std::string& table, const std::string& band,
                                      const std::string& since, const std::string& station = {});
    // How many result rows of each record from `fromId` on are flagged; a record without a
    // flagged row is not in it.
    std::map<std::int64_t, std::int64_t> FlaggedRows(std::int64_t fromId);
    // The finished writes to radios (write, write-power, station) since `since` at `station`
    // (empty: any), each radio's last of each day; a record without a serial counts alone.
    std::vector<WrittenSet> LastWritesPerRadioDay(const std::string& since,
                                                  const std::string& station);
    // Their sets, each once, by digest.
    std::map<std::string, WindowBytes> SetsOfLastWrites(const std::string& since,
                                                        const std::string& station);
    // The points of `table` that those of them that are station runs aligned.
    std::vector<WrittenPoint> StationRunsAlignedPoints(const std::string& since,
                                                       const std::string& station,
                                                       const std::string& table);

    // Keeps a message for the broker until RemoveMessage (once per uid: false when it is kept
    // already).
    bool QueueMessage(const BrokerMessage& message);
    // The messages kept, oldest first.
    std::vector<BrokerMessage> QueuedMessages();
    void RemoveMessage(const std::string& uid);

    // The finished station runs that `filter` keeps (its lastSerials aside), any order.
    std::vector<StationRun> StationRuns(const StationRunFilter& filter);
    // The verify values of the radios' last station runs, summed per characteristic of
    // `table` and `band` (empty: all; the band in any case), in their order.
    std::vector<VerifySummary> VerifySummaries(const StationRunFilter& filter,
                                               const std::string& table, const std::string& band);
    // How many of one characteristic's values there lie below `lower` or above `upper`.
    std::int64_t CountVerifyOutside(const StationRunFilter& filter, const Characteristic& which,
                                    std::optional<double> lower, std::optional<double> upper);
    // One characteristic's values there, oldest first.
    std::vector<VerifyValue> VerifyValues(const StationRunFilter& filter,
                                          const Characteristic& which);

private:
    template <typename Work>
    auto Guarded(const char* what, Work work);
    std::string StoreSet(const std::optional<WindowBytes>& set);
    double SquaredDeviations(const StationRunFilter& filter, const Characteristic& which,
                             double mean);
    void LoadDetail(Record& record);

    RecordsLocation location_;
    std::unique_ptr<soci::session> sql_;
};

// "2026-12-25T11:18:54.123Z": now, in UTC.
std::string UtcNow();
// 32 random hexadecimal digits.
std::string NewRecordUid();
// Whether `text` is a date for --since: "YYYY-MM-DD", optionally with "THH:MM[:SS]".
bool IsSinceDate(const std::string& text);

}  // namespace dp
