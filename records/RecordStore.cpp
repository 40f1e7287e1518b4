// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/RecordStore.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <unistd.h>

#include "data/Sha256.h"
#include "records/Schema.h"

namespace dp {
namespace {

// How long an SQLite writer waits for another (the window and several command-line runs of one
// station share the file).
constexpr int kBusyTimeoutMs = 20000;
// How long a connection to the shared server may take before its record goes to the outbox.
constexpr const char* kConnectTimeoutSeconds = "5";

// List and Find bind their output variables by position, so a change of order or number here must
// be made in both. List adds the two digests after these columns.
constexpr const char* kRecordColumns =
    "id, uid, time_utc, station, operator, program_version, port, serial, command, outcome, "
    "error, file, verdict, limits_version, limits_sha256";
// The columns a record is stored with, each bound by its own name. The sets' digests are empty
// for a record without that set, and stored as NULL (they refer to calib_sets).
constexpr const char* kStoredColumns[] = {
    "uid",          "time_utc",      "station",      "operator", "program_version",
    "port",         "serial",        "command",      "outcome",  "error",
    "file",         "before_sha256", "after_sha256", "verdict",  "limits_version",
    "limits_sha256"};

// Gives the placeholder for one column: `station` becomes `:station`, while `after_sha256` becomes
// `NULLIF(:after_sha256, '')`, which turns an empty digest into NULL.
std::string StoredValue(const std::string& column) {
    const bool digest = column == "before_sha256" || column == "after_sha256";
    return digest ? "NULLIF(:" + column + ", '')" : ":" + column;
}

// The text is built on the first call and kept. Names and values grow in the same loop, so their
// positions agree, and RETURNING hands Put the new id without a second query.
const std::string& InsertRecordSql() {
    static const std::string sql = [] {
        std::string names, values;
        for (const char* column : kStoredColumns) {
            names += (names.empty() ? "" : ", ") + std::string(column);
            values += (values.empty() ? "" : ", ") + StoredValue(column);
        }
        return "INSERT INTO records (" + names + ") VALUES (" + values + ") RETURNING id";
    }();
    return sql;
}

// Built once from the same column list as the insert, so a column added there is updated as well.
// The uid is left out because Put found the row by it; `:id` is set in Put only when it updates.
const std::string& UpdateRecordSql() {
    static const std::string sql = [] {
        std::string assignments;
        for (const char* column : kStoredColumns)
            if (std::string_view(column) != "uid")
                assignments += (assignments.empty() ? "" : ", ") + std::string(column) + " = " +
                               StoredValue(column);
        return "UPDATE records SET " + assignments + " WHERE id = :id";
    }();
    return sql;
}

// Writes two lower-case digits per byte, the high half first: 0x3F becomes "3f". BytesOf is the
// inverse.
std::string HexOf(const WindowBytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// Takes both cases of the letters; -1 marks a character that is no hex digit.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads what HexOf wrote: "3f" gives 3 * 16 + 15 = 63. An odd length or a foreign character gives
// nullopt for the whole text, whereas an empty text gives an empty window.
std::optional<WindowBytes> BytesOf(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    WindowBytes bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = DigitValue(hex[2 * i]);
        const int low = DigitValue(hex[2 * i + 1]);
        // The check has to come before the shift, since -1 would otherwise be merged into a byte.
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

// Joins the readings with single spaces, so 0.1 and 25 become "0.1 25". An empty list gives an
// empty text, which ReadingsOf turns back into an empty list.
std::string ReadingsText(const std::vector<double>& readings) {
    std::string text;
    for (double reading : readings) {
        char buffer[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, whatever the locale; 32 characters hold the longest such text.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, reading).ptr;
        if (!text.empty()) text += ' ';
        text.append(buffer, end);
    }
    return text;
}

// Splits the text that ReadingsText wrote. Runs of spaces count as one separator.
std::vector<double> ReadingsOf(const std::string& text) {
    std::vector<double> readings;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        if (*at == ' ') {
            ++at;
            continue;
        }
        double value = 0;
        const auto parsed = std::from_chars(at, end, value);
        // Text that is no number ends the parsing, and the readings before it are kept.
        if (parsed.ec != std::errc()) break;
        readings.push_back(value);
        // Parsing goes on right behind the number; from_chars takes no leading blanks, so the loop
        // skips them itself.
        at = parsed.ptr;
    }
    return readings;
}

// The PostgreSQL URI with a connection time-out, unless it names one.
std::string WithConnectTimeout(const std::string& uri) {
    if (uri.find("connect_timeout=") != std::string::npos) return uri;
    // A URI without parameters gets "?connect_timeout=5", one that has some gets
    // "&connect_timeout=5".
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") +
           "connect_timeout=" + kConnectTimeoutSeconds;
}

// WAL mode, so that readers and one writer share the file. Changing the mode needs the file
// to itself, and SQLite says "locked" at once there instead of waiting as it does for a
// transaction: tried again, a few milliseconds apart, until the busy time-out.
void EnterWalMode(soci::session& sql) {
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    // Seeded with the process id, so that programs started together pause for different times and
    // do not keep colliding.
    std::minstd_rand jitter(static_cast<unsigned>(::getpid()));
    for (;;) {
        try {
            std::string mode;
            sql << "PRAGMA journal_mode = WAL", soci::into(mode);
            return;
        } catch (const soci::soci_error& failure) {
            // The lock is recognised by the driver's message text. Other errors, and a lock that
            // outlasts the deadline, go on to the caller.
            const bool locked = std::string(failure.what()).find("locked") != std::string::npos;
            if (!locked || std::chrono::steady_clock::now() >= deadline) throw;
        }
        // The pause is 5 to 24 milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + jitter() % 20));
    }
}

// One transaction; rolled back unless committed.
class Transaction {
public:
    // IMMEDIATE takes SQLite's write lock at the start, where the busy time-out applies. With a
    // plain BEGIN, a transaction that reads first, as Put does, could be refused when it later
    // wants to write.
    Transaction(soci::session& sql, RecordsBackend backend) : sql_(sql) {
        sql_ << (backend == RecordsBackend::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    // Runs on early returns and exceptions as well, so nothing may escape from it: an exception
    // leaving a destructor ends the program.
    ~Transaction() {
        if (open_) try {
                sql_ << "ROLLBACK";
            } catch (...) {
                // A lost connection has ended the transaction already.
            }
    }
    // A copy would roll back or commit the same transaction a second time.
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // The flag is cleared after COMMIT has succeeded, so a commit that throws is still followed by
    // a rollback.
    void Commit() {
        sql_ << "COMMIT";
        open_ = false;
    }

private:
    // Borrowed: the session must outlive the transaction.
    soci::session& sql_;
    bool open_ = true;
};

// A driver's message on one line: libpq's run over several, indented.
std::string OneLine(const std::string& text) {
    std::string line;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // A blank is only noted here and written before the next visible character. Blanks at
            // either end therefore vanish, and a run of them becomes one space: "could
            // not\n\tconnect\n" becomes "could not connect".
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    return line;
}

// A variable bound to a column may still hold an earlier row's value when the column is NULL, so
// the indicator decides and not the value.
template <typename T>
std::optional<T> Optional(const T& value, soci::indicator indicator) {
    if (indicator != soci::i_ok) return std::nullopt;
    return value;
}

// The station runs a filter keeps, and of them each radio's last ("last_runs": id, serial,
// time_utc), as the head of a query. It takes three parameters, bound by BindRunFilter.
std::string StationRunsHead(const StationRunFilter& filter) {
    // Times are compared as text, which works because their format has a fixed width from year
    // down to millisecond. For `until` the time is first cut to the same length, so a
    // ten-character day keeps the runs of that whole day. The length is at least 1, so substr gets
    // a positive length for an empty `until` too. The row number picks the latest run of each
    // serial, and of equal times the higher id.
    std::string head =
        "WITH station_runs AS (SELECT id, serial, time_utc, station, verdict FROM records "
        "WHERE command = 'station' AND outcome <> 'started' AND serial <> '' "
        "AND time_utc >= :since AND (:until = '' OR substr(time_utc, 1, " +
        std::to_string(std::max<std::size_t>(filter.until.size(), 1)) +
        ") <= :until2) AND (:station = '' OR station = :station2)), "
        "last_runs AS (SELECT id, serial, time_utc FROM (SELECT id, serial, time_utc, "
        "ROW_NUMBER() OVER (PARTITION BY serial ORDER BY time_utc DESC, id DESC) AS nth "
        "FROM station_runs) ranked WHERE nth = 1 ORDER BY time_utc DESC, id DESC";
    // The limit falls on last_runs, after the sort by time, and so keeps the radios tested most
    // recently; station_runs is not shortened. 0 means no limit.
    if (filter.lastSerials > 0) head += " LIMIT " + std::to_string(filter.lastSerials);
    return head + ") ";
}

// Binding is by position, so this must run before the caller adds its own parameters. Five values
// go in, since `until` and `station` each appear twice in the head. soci::use keeps references, so
// the filter has to live until the statement has run.
template <typename Statement>
void BindRunFilter(Statement& statement, const StationRunFilter& filter) {
    statement.exchange(soci::use(filter.since));
    statement.exchange(soci::use(filter.until));
    statement.exchange(soci::use(filter.until));
    statement.exchange(soci::use(filter.station));
    statement.exchange(soci::use(filter.station));
}

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char can hold.
std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Below this share of the sum of squares, the squared deviations are summed again exactly.
constexpr double kSpreadPrecision = 1e-6;

// Works only behind StationRunsHead, which defines last_runs. The text ends with a condition and a
// space, so callers append further conditions starting with AND.
constexpr const char* kVerifyRowsOfLastRuns =
    "FROM result_rows r JOIN last_runs l ON r.record_id = l.id "
    "WHERE r.phase = 'verify' AND r.measured IS NOT NULL ";

}  // namespace

// Runs `work`, passes its result through, and turns other exceptions into a RecordsError that says
// what failed and at which location, on one line and with the password masked. Calls may nest:
// LoadDetail calls Set inside another guard, and the inner RecordsError passes the outer one
// unchanged, so the message is not wrapped twice.
template <typename Work>
auto RecordStore::Guarded(const char* what, Work work) {
    try {
        return work();
    } catch (const RecordsError&) {
        throw;
    } catch (const std::exception& failure) {
        throw RecordsError(MaskPassword(std::string("records ") + what + " (" + location_.Shown() +
                                            "): " + OneLine(failure.what()),
                                        location_.target));
    }
}

// Opens the session, prepares it for its backend and brings the schema up to date. A failure on
// the way throws RecordsError, so a constructed store has a connection that worked and a migrated
// schema.
RecordStore::RecordStore(const RecordsLocation& location) : location_(location) {
    Guarded("not opened", [&] {
        if (location_.backend == RecordsBackend::Sqlite) {
            const std::filesystem::path file = location_.target;
            // The name is put between double quotes in the connection text below, where a quote
            // inside it would end the name early.
            if (location_.target.find('"') != std::string::npos)
                throw RecordsError("records file name with a double quote: " + location_.target);
            // A bare file name has no parent folder to create.
            if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
            sql_ = std::make_unique<soci::session>(
                soci::sqlite3,
                "db=\"" + location_.target + "\" timeout=" + std::to_string(kBusyTimeoutMs / 1000));
            *sql_ << "PRAGMA busy_timeout = " << kBusyTimeoutMs;
            // Comes after the busy time-out is set, and before the migration, so that the schema
            // work already runs in WAL mode.
            EnterWalMode(*sql_);
            *sql_ << "PRAGMA foreign_keys = ON";
        } else {
            // The time-out bounds the wait for a server that does not answer, unless the URI
            // brings its own.
            sql_ = std::make_unique<soci::session>(soci::postgresql,
                                                   WithConnectTimeout(location_.target));
            // The server's notices ("already exists, skipping") are no news to an operator.
            *sql_ << "SET client_min_messages TO warning";
        }
        // Runs on each opening and for both backends, after the session's settings have been made.
        MigrateSchema(*sql_, location_.backend);
        return 0;
    });
}

// Defined here because the unique_ptr needs the complete soci::session type to delete it.
RecordStore::~RecordStore() = default;

int RecordStore::SchemaVersion() {
    return Guarded("not read", [&] { return StoredSchemaVersion(*sql_); });
}

// Returns the digest under which the set is stored, or an empty text when there is none. The
// digest is taken over the raw bytes, not their hex text. A set that is already there is left
// alone, so records with equal sets share one row.
std::string RecordStore::StoreSet(const std::optional<WindowBytes>& set) {
    if (!set) return {};
    const std::string sha = Sha256Hex(*set);
    const std::string hex = HexOf(*set);
    *sql_ << "INSERT INTO calib_sets (sha256, bytes_hex) VALUES (:sha, :hex) "
             "ON CONFLICT (sha256) DO NOTHING",
        soci::use(sha), soci::use(hex);
    return sha;
}

// Stores the record, its sets and its rows in one transaction. A new uid is inserted; a uid whose
// stored outcome is "started" is overwritten under its old id; any other known uid is left as it
// is and gives false, so sending a record twice does no harm. The digests and the id are written
// into `record` before the commit, so after an exception they do not show that it was stored.
bool RecordStore::Put(Record& record) {
    return Guarded("not stored", [&] {
        Transaction transaction(*sql_, location_.backend);
        // Stays 0 when the uid is not found, and the branch below reads 0 as a new record.
        long long existing = 0;
        std::string outcome;
        *sql_ << "SELECT id, outcome FROM records WHERE uid = :uid", soci::use(record.uid),
            soci::into(existing), soci::into(outcome);
        // Leaving here drops the transaction, whose destructor rolls it back; nothing has been
        // written yet.
        if (sql_->got_data() && outcome != kOutcomeStarted) return false;
        // The sets go in first, because the record's digest columns refer to calib_sets.
        record.beforeSha256 = StoreSet(record.before);
        record.afterSha256 = StoreSet(record.after);
        // One list of the record's columns, bound by name in the statement either way.
        soci::values columns;
        // The names must be those in kStoredColumns, from which the placeholders are made. A new
        // column needs an entry in both places.
        columns.set("uid", record.uid);
        columns.set("time_utc", record.timeUtc);
        columns.set("station", record.station);
        columns.set("operator", record.operatorName);
        columns.set("program_version", record.programVersion);
        columns.set("port", record.port);
        columns.set("serial", record.serial);
        columns.set("command", record.command);
        columns.set("outcome", record.outcome);
        columns.set("error", record.error);
        columns.set("file", record.file);
        columns.set("before_sha256", record.beforeSha256);
        columns.set("after_sha256", record.afterSha256);
        columns.set("verdict", record.verdict);
        columns.set("limits_version", record.limitsVersion);
        columns.set("limits_sha256", record.limitsSha256);
        // The old rows are deleted before the new ones are added, since the numbering starts at 1
        // again and the rows of both versions would otherwise mix.
        if (existing != 0) {
            *sql_ << "DELETE FROM result_rows WHERE record_id = :id", soci::use(existing);
            columns.set("id", existing);
            *sql_ << UpdateRecordSql(), soci::use(columns);
            record.id = existing;
        } else {
            long long id = 0;
            *sql_ << InsertRecordSql(), soci::use(columns), soci::into(id);
            record.id = id;
        }
        // A copy in a type SOCI can bind. It is bound by reference, so it has to live through the
        // loop.
        long long recordId = record.id;
        for (std::size_t i = 0; i < record.rows.size(); ++i) {
            const ResultRow& row = record.rows[i];
            // Numbers the rows from 1 in the order of the vector; LoadDetail sorts by this to
            // restore it.
            int seq = static_cast<int>(i) + 1;
            // The zeros used for absent values are mere fillers: the i_null indicators below make
            // the database store NULL. A target of 0 and no target therefore stay different.
            double target = row.target.value_or(0);
            long long oldValue = row.oldValue.value_or(0);
            long long newValue = row.newValue.value_or(0);
            double measured = row.measured.value_or(0);
            double minimum = row.minimum.value_or(0);
            double maximum = row.maximum.value_or(0);
            // Stored as 1 or 0, with NULL for a row that was not judged, so "failed" and "not
            // judged" remain apart.
            int pass = row.pass.value_or(false) ? 1 : 0;
            const std::string readings = ReadingsText(row.readings);
            soci::indicator targetIndicator = row.target ? soci::i_ok : soci::i_null;
            soci::indicator oldIndicator = row.oldValue ? soci::i_ok : soci::i_null;
            soci::indicator newIndicator = row.newValue ? soci::i_ok : soci::i_null;
            soci::indicator measuredIndicator = row.measured ? soci::i_ok : soci::i_null;
            soci::indicator minimumIndicator = row.minimum ? soci::i_ok : soci::i_null;
            soci::indicator maximumIndicator = row.maximum ? soci::i_ok : soci::i_null;
            soci::indicator passIndicator = row.pass ? soci::i_ok : soci::i_null;
            *sql_ << "INSERT INTO result_rows (record_id, seq, table_name, band, point, field, "
                     "target, old_value, new_value, measured, readings, flag, unit, minimum, "
                     "maximum, pass, phase) "
                     "VALUES (:i, :q, :tb, :b, :p, :f, :t, :o, :n, :m, :r, :fl, :u, :mn, :mx, "
                     ":ps, :ph)",
                soci::use(recordId), soci::use(seq), soci::use(row.table), soci::use(row.band),
                soci::use(row.point), soci::use(row.field), soci::use(target, targetIndicator),
                soci::use(oldValue, oldIndicator), soci::use(newValue, newIndicator),
                soci::use(measured, measuredIndicator), soci::use(readings), soci::use(row.flag),
                soci::use(row.unit), soci::use(minimum, minimumIndicator),
                soci::use(maximum, maximumIndicator), soci::use(pass, passIndicator),
                soci::use(row.phase);
        }
        // Committed after the last row, so that a reader sees the record with its rows complete or
        // does not see it.
        transaction.Commit();
        return true;
    });
}

// Gives the matching records newest first, with the digests but without result rows or set bytes;
// Find and All load those. An empty filter text matches everything, and because binding is by
// position such a value is bound twice, once for the test and once for the comparison.
std::vector<Record> RecordStore::List(const RecordFilter& filter) {
    return Guarded("not read", [&] {
        std::string query =
            std::string("SELECT ") + kRecordColumns +
            ", before_sha256, after_sha256 FROM records WHERE (:s1 = '' OR serial = :s2)"
            " AND (:t1 = '' OR station = :t2) AND time_utc >= :since"
            " AND (:c1 = '' OR command = :c2) ORDER BY time_utc DESC, id DESC";
        // The limit is a number of ours and is written into the text; 0 leaves the list unlimited.
        if (filter.limit > 0) query += " LIMIT " + std::to_string(filter.limit);
        Record row;
        long long id = 0;
        std::string before, after;
        // The digests are NULL for a record without that set, and SOCI reports a NULL fetched
        // without an indicator as an error.
        soci::indicator beforeIndicator = soci::i_null, afterIndicator = soci::i_null;
        soci::statement statement =
            (sql_->prepare << query, soci::use(filter.serial), soci::use(filter.serial),
             soci::use(filter.station), soci::use(filter.station), soci::use(filter.since),
             soci::use(filter.command), soci::use(filter.command), soci::into(id),
             soci::into(row.uid), soci::into(row.timeUtc), soci::into(row.station),
             soci::into(row.operatorName), soci::into(row.programVersion), soci::into(row.port),
             soci::into(row.serial), soci::into(row.command), soci::into(row.outcome),
             soci::into(row.error), soci::into(row.file), soci::into(row.verdict),
             soci::into(row.limitsVersion), soci::into(row.limitsSha256),
             soci::into(before, beforeIndicator), soci::into(after, afterIndicator));
        statement.execute();
        std::vector<Record> records;
        // Each fetch overwrites the bound variables, so the row is completed and then copied into
        // the list.
        while (statement.fetch()) {
            row.id = id;
            // On NULL the variable may still hold the previous record's digest, hence the
            // indicator.
            row.beforeSha256 = beforeIndicator == soci::i_ok ? before : "";
            row.afterSha256 = afterIndicator == soci::i_ok ? after : "";
            records.push_back(row);
        }
        return records;
    });
}

// Fills in the digests, sets and result rows of a record whose id is known. It has no guard of its
// own for its queries: Find and All call it inside theirs.
void RecordStore::LoadDetail(Record& record) {
    long long id = record.id;
    std::string before, after;
    soci::indicator beforeIndicator = soci::i_null, afterIndicator = soci::i_null;
    *sql_ << "SELECT before_sha256, after_sha256 FROM records WHERE id = :id", soci::use(id),
        soci::into(before, beforeIndicator), soci::into(after, afterIndicator);
    record.beforeSha256 = beforeIndicator == soci::i_ok ? before : "";
    record.afterSha256 = afterIndicator == soci::i_ok ? after : "";
    // `before` stays empty if the digest has no stored set or the stored text is not valid hex,
    // while the digest itself is kept.
    if (!record.beforeSha256.empty()) record.before = Set(record.beforeSha256);
    if (!record.afterSha256.empty()) record.after = Set(record.afterSha256);

    // One row object is bound to the statement and refilled by each fetch; push_back copies it.
    ResultRow row;
    double target = 0, measured = 0, minimum = 0, maximum = 0;
    long long oldValue = 0, newValue = 0;
    int pass = 0;
    std::string readings;
    soci::indicator targetIndicator, oldIndicator, newIndicator, measuredIndicator,
        minimumIndicator, maximumIndicator, passIndicator;
    soci::statement statement =
        (sql_->prepare << "SELECT table_name, band, point, field, target, old_value, new_value, "
                          "measured, readings, flag, unit, minimum, maximum, pass, phase "
                          "FROM result_rows WHERE record_id = :id ORDER BY seq",
         soci::use(id), soci::into(row.table), soci::into(row.band), soci::into(row.point),
         soci::into(row.field), soci::into(target, targetIndicator),
         soci::into(oldValue, oldIndicator), soci::into(newValue, newIndicator),
         soci::into(measured, measuredIndicator), soci::into(readings), soci::into(row.flag),
         soci::into(row.unit), soci::into(minimum, minimumIndicator),
         soci::into(maximum, maximumIndicator), soci::into(pass, passIndicator),
         soci::into(row.phase));
    // Without an argument, execute fetches nothing yet, so the loop also sees the first row.
    statement.execute();
    // Emptied first, so that loading the same record again does not double its rows.
    record.rows.clear();
    while (statement.fetch()) {
        row.target = Optional(target, targetIndicator);
        // The type is named because the variable is a long long, which need not be the same type
        // as std::int64_t.
        row.oldValue = Optional<std::int64_t>(oldValue, oldIndicator);
        row.newValue = Optional<std::int64_t>(newValue, newIndicator);
        row.measured = Optional(measured, measuredIndicator);
        row.minimum = Optional(minimum, minimumIndicator);
        row.maximum = Optional(maximum, maximumIndicator);
        // NULL becomes "not judged" rather than a failure; a stored 0 becomes false.
        row.pass = passIndicator == soci::i_ok ? std::optional<bool>(pass != 0) : std::nullopt;
        row.readings = ReadingsOf(readings);
        record.rows.push_back(row);
    }
}

// Gives one record with its sets and rows, or nullopt for an unknown id. The lambda's return type
// is written out because it returns both nullopt and a Record.
std::optional<Record> RecordStore::Find(std::int64_t id) {
    return Guarded("not read", [&]() -> std::optional<Record> {
        Record record;
        long long found = 0;
        long long wanted = id;
        *sql_ << std::string("SELECT ") + kRecordColumns + " FROM records WHERE id = :id",
            soci::use(wanted), soci::into(found), soci::into(record.uid),
            soci::into(record.timeUtc), soci::into(record.station), soci::into(record.operatorName),
            soci::into(record.programVersion), soci::into(record.port), soci::into(record.serial),
            soci::into(record.command), soci::into(record.outcome), soci::into(record.error),
            soci::into(record.file), soci::into(record.verdict), soci::into(record.limitsVersion),
            soci::into(record.limitsSha256);
        // Checked before the variables are used, since without a row they still hold their
        // defaults.
        if (!sql_->got_data()) return std::nullopt;
        record.id = found;
        LoadDetail(record);
        return record;
    });
}

// Turns the newest-first list round, so the oldest record comes first, and then loads sets and
// rows with separate queries for each record. List has a guard of its own, so the one here covers
// the loading.
std::vector<Record> RecordStore::All() {
    std::vector<Record> records = List({});
    std::reverse(records.begin(), records.end());
    Guarded("not read", [&] {
        for (Record& record : records) LoadDetail(record);
        return 0;
    });
    return records;
}

// Deletes the rows before the record, so that none is left referring to a missing one, and both in
// one transaction. The sets stay, because other records may share them. An unknown id deletes
// nothing and is no error.
void RecordStore::Remove(std::int64_t id) {
    Guarded("not changed", [&] {
        Transaction transaction(*sql_, location_.backend);
        long long wanted = id;
        *sql_ << "DELETE FROM result_rows WHERE record_id = :id", soci::use(wanted);
        *sql_ << "DELETE FROM records WHERE id = :id", soci::use(wanted);
        transaction.Commit();
        return 0;
    });
}

std::size_t RecordStore::Count() {
    return Guarded("not read", [&] {
        long long count = 0;
        *sql_ << "SELECT COUNT(*) FROM records", soci::into(count);
        return static_cast<std::size_t>(count);
    });
}

// nullopt stands for two cases: no set under this digest, or stored text that is not valid hex.
// The digest is not computed again from the bytes.
std::optional<WindowBytes> RecordStore::Set(const std::string& sha256) {
    return Guarded("not read", [&]() -> std::optional<WindowBytes> {
        std::string hex;
        *sql_ << "SELECT bytes_hex FROM calib_sets WHERE sha256 = :sha", soci::use(sha256),
            soci::into(hex);
        if (!sql_->got_data()) return std::nullopt;
        return BytesOf(hex);
    });
}

// Works in two steps: it first picks up to `count` alignments, newest first, then reads the values
// of each. `wanted` is asked here and not in SQL, so alignments of refused radios do not use up
// the count. An alignment whose values are all flagged still takes a place, with an empty list.
std::vector<AlignedValues> RecordStore::LastAlignments(
    const std::string& table, const std::string& station,
    const std::function<bool(const std::string&)>& wanted, std::size_t count) {
    return Guarded("not read", [&] {
        std::vector<AlignedValues> alignments;
        if (count == 0) return alignments;
        {
            // The block ends the first statement, and with it its open result, before the next
            // ones run on the same session.
            long long id = 0;
            std::string serial;
            const std::string done = kOutcomeDone;
            const std::string flagged = kOutcomeFlagged;
            // A run with a flagged value finished too: its other values are as good.
            soci::statement statement =
                (sql_->prepare << "SELECT c.id, c.serial FROM records c WHERE c.outcome IN "
                                  "(:done, :flagged) AND (:t1 = '' OR c.station = :t2) AND "
                                  "EXISTS (SELECT 1 FROM result_rows r WHERE r.record_id = c.id "
                                  "AND r.table_name = :table AND r.phase = 'align') ORDER BY "
                                  "c.time_utc DESC, c.id DESC",
                 soci::use(done), soci::use(flagged), soci::use(station), soci::use(station),
                 soci::use(table), soci::into(id), soci::into(serial));
            statement.execute();
            // The count is tested before the fetch, so reading stops as soon as enough have been
            // found.
            while (alignments.size() < count && statement.fetch())
                if (wanted(serial)) alignments.push_back({id, serial, {}});
        }
        // Rows come in the order they were stored, repeats included; LineHistory relies on that to
        // let the last value win.
        for (AlignedValues& alignment : alignments) {
            long long id = alignment.record;
            long long value = 0;
            AlignedValues::Value row;
            soci::statement statement =
                (sql_->prepare << "SELECT band, point, field, new_value FROM result_rows WHERE "
                                  "record_id = :id AND table_name = :table AND phase = 'align' AND "
                                  "flag = '' AND new_value IS NOT NULL ORDER BY seq",
                 soci::use(id), soci::use(table), soci::into(row.band), soci::into(row.point),
                 soci::into(row.field), soci::into(value));
            statement.execute();
            while (statement.fetch()) {
                row.value = value;
                alignment.values.push_back(row);
            }
        }
        return alignments;
    });
}

// Counts, for each band, point and field, the rows and those among them with a non-empty flag.
// Eight rows with two flagged give 8 and 2, from which LineStats makes a rate of 0.25. The band is
// compared as spelled, and a point without rows does not appear.
std::vector<FlagCount> RecordStore::FlagCounts(const std::string& table, const std::string& band,
                                               const std::string& since,
                                               const std::string& station) {
    return Guarded("not read", [&] {
        FlagCount count;
        long long rows = 0, flagged = 0;
        soci::statement statement =
            (sql_->prepare << "SELECT r.band, r.point, r.field, COUNT(*), "
                              "SUM(CASE WHEN r.flag <> '' THEN 1 ELSE 0 END) "
                              "FROM result_rows r JOIN records c ON c.id = r.record_id "
                              "WHERE r.table_name = :t AND (:b1 = '' OR r.band = :b2) "
                              "AND c.time_utc >= :since AND (:s1 = '' OR c.station = :s2) "
                              "GROUP BY r.band, r.point, r.field",
             soci::use(table), soci::use(band), soci::use(band), soci::use(since),
             soci::use(station), soci::use(station), soci::into(count.band),
             soci::into(count.point), soci::into(count.field), soci::into(rows),
             soci::into(flagged));
        statement.execute();
        std::vector<FlagCount> counts;
        while (statement.fetch()) {
            count.rows = rows;
            count.flagged = flagged;
            counts.push_back(count);
        }
        return counts;
    });
}

namespace {

// Each radio's last finished write of each day ("last_writes": id, serial, command,
// after_sha256); parameters: since, station, station.
constexpr const char* kLastWritesHead =
    "WITH last_writes AS (SELECT id, serial, command, after_sha256 FROM (SELECT id, serial, "
    "command, after_sha256, ROW_NUMBER() OVER (PARTITION BY CASE WHEN serial = '' THEN "
    "CAST(id AS TEXT) ELSE serial END, substr(time_utc, 1, 10) ORDER BY time_utc DESC, id DESC) "
    "AS nth FROM records WHERE command IN ('write', 'write-power', 'station') "
    "AND outcome IN ('done', 'flagged') AND after_sha256 IS NOT NULL AND time_utc >= :since "
    "AND (:s1 = '' OR station = :s2)) ranked WHERE nth = 1) ";

}  // namespace

// A radio written twice on one day and once on the next gives two entries: the later write of the
// first day, and the one of the next. Records without a serial are kept one by one, as their id
// stands in for it. The order is left to the database, so LineStats sorts them.
std::vector<WrittenSet> RecordStore::LastWritesPerRadioDay(const std::string& since,
                                                           const std::string& station) {
    return Guarded("not read", [&] {
        WrittenSet write;
        long long id = 0;
        // The three bound values belong to the head: `since`, then `station` twice.
        soci::statement statement =
            (sql_->prepare << std::string(kLastWritesHead) +
                                  "SELECT id, serial, command, after_sha256 FROM last_writes",
             soci::use(since), soci::use(station), soci::use(station), soci::into(id),
             soci::into(write.serial), soci::into(write.command), soci::into(write.afterSha256));
        statement.execute();
        std::vector<WrittenSet> writes;
        while (statement.fetch()) {
            write.id = id;
            writes.push_back(write);
        }
        return writes;
    });
}

// Uses the same head and parameters as LastWritesPerRadioDay, so the digests listed there can be
// looked up here. A set that several writes share is read and decoded once.
std::map<std::string, WindowBytes> RecordStore::SetsOfLastWrites(const std::string& since,
                                                                 const std::string& station) {
    return Guarded("not read", [&] {
        std::string sha, hex;
        soci::statement statement =
            (sql_->prepare << std::string(kLastWritesHead) +
                                  "SELECT s.sha256, s.bytes_hex FROM calib_sets s WHERE s.sha256 "
                                  "IN (SELECT after_sha256 FROM last_writes)",
             soci::use(since), soci::use(station), soci::use(station), soci::into(sha),
             soci::into(hex));
        statement.execute();
        std::map<std::string, WindowBytes> sets;
        // A set whose hex cannot be decoded is left out of the map, and LineStats then skips the
        // writes that name it.
        while (statement.fetch())
            if (std::optional<WindowBytes> bytes = BytesOf(hex))
                sets.emplace(sha, std::move(*bytes));
        return sets;
    });
}

// Lists what the station runs among the last writes aligned in one table. Rows without a new value
// are left out because they set nothing; flagged rows that did set one are included. A point
// aligned twice appears twice, which LineStats absorbs in a set.
std::vector<WrittenPoint> RecordStore::StationRunsAlignedPoints(const std::string& since,
                                                                const std::string& station,
                                                                const std::string& table) {
    return Guarded("not read", [&] {
        WrittenPoint point;
        long long id = 0;
        const std::string align = kPhaseAlign;
        soci::statement statement =
            (sql_->prepare << std::string(kLastWritesHead) +
                                  "SELECT r.record_id, r.band, r.point, r.field FROM result_rows r "
                                  "JOIN last_writes w ON w.id = r.record_id "
                                  "WHERE w.command = 'station' AND r.phase = :phase "
                                  "AND r.new_value IS NOT NULL AND r.table_name = :table",
             soci::use(since), soci::use(station), soci::use(station), soci::use(align),
             soci::use(table), soci::into(id), soci::into(point.band), soci::into(point.point),
             soci::into(point.field));
        statement.execute();
        std::vector<WrittenPoint> points;
        while (statement.fetch()) {
            point.recordId = id;
            points.push_back(point);
        }
        return points;
    });
}

// True when the message was added, false when its uid is already queued; in that case the queued
// topic and payload stay as they are.
bool RecordStore::QueueMessage(const BrokerMessage& message) {
    return Guarded("not stored", [&] {
        soci::statement statement =
            (sql_->prepare << "INSERT INTO broker_outbox (uid, topic, payload) "
                              "VALUES (:u, :t, :p) ON CONFLICT (uid) DO NOTHING",
             soci::use(message.uid), soci::use(message.topic), soci::use(message.payload));
        statement.execute(true);
        // The conflict clause makes a duplicate succeed with no row changed, so the number of
        // changed rows tells the two cases apart.
        return statement.get_affected_rows() > 0;
    });
}

// Sorted by sequence number, so the messages come in a stable order that PublishToBroker can keep.
// Reading does not take them out of the queue; RemoveMessage does.
std::vector<BrokerMessage> RecordStore::QueuedMessages() {
    return Guarded("not read", [&] {
        BrokerMessage message;
        soci::statement statement =
            (sql_->prepare << "SELECT uid, topic, payload FROM broker_outbox ORDER BY seq",
             soci::into(message.uid), soci::into(message.topic), soci::into(message.payload));
        statement.execute();
        std::vector<BrokerMessage> messages;
        while (statement.fetch()) messages.push_back(message);
        return messages;
    });
}

// Takes out one message by its uid. A uid that is not queued changes nothing, so a repeated call
// does no harm.
void RecordStore::RemoveMessage(const std::string& uid) {
    Guarded("not changed", [&] {
        *sql_ << "DELETE FROM broker_outbox WHERE uid = :u", soci::use(uid);
        return 0;
    });
}

// Gives the filter's station runs, retests included, since it reads station_runs and not
// last_runs. They come in no fixed order; ComputeYield sorts them itself.
std::vector<StationRun> RecordStore::StationRuns(const StationRunFilter& filter) {
    return Guarded("not read", [&] {
        StationRun run;
        // The statement is put together by hand so that BindRunFilter can serve several queries.
        // The order matters: bind the parameters in the order of their placeholders, bind the
        // outputs in the order of the columns, then alloc, prepare, define_and_bind and execute.
        soci::statement statement(*sql_);
        BindRunFilter(statement, filter);
        statement.exchange(soci::into(run.serial));
        statement.exchange(soci::into(run.timeUtc));
        statement.exchange(soci::into(run.station));
        statement.exchange(soci::into(run.verdict));
        statement.alloc();
        // The radio limit is passed as 0, because it shapes last_runs, which this query does not
        // read.
        statement.prepare(StationRunsHead({filter.since, filter.until, filter.station, 0}) +
                          "SELECT serial, time_utc, station, verdict FROM station_runs");
        statement.define_and_bind();
        statement.execute();
        std::vector<StationRun> runs;
        while (statement.fetch()) runs.push_back(run);
        return runs;
    });
}

// Lets the database reduce the verify values of each radio's last run to count, sums, least and
// greatest per characteristic, and derives mean and squared deviations here. Characteristics too
// uniform for that arithmetic get a second query.
std::vector<VerifySummary> RecordStore::VerifySummaries(const StationRunFilter& filter,
                                                        const std::string& table,
                                                        const std::string& band) {
    return Guarded("not read", [&] {
        // One pass over the verify rows' index, in its order (no sort): "+" keeps the planner
        // from walking the records' rows instead.
        const std::string query =
            StationRunsHead(filter) +
            "SELECT r.table_name, r.band, r.point, r.field, MAX(r.unit), COUNT(*), "
            "SUM(r.measured), SUM(r.measured * r.measured), MIN(r.measured), MAX(r.measured) "
            "FROM result_rows r WHERE r.phase = 'verify' AND r.measured IS NOT NULL "
            "AND +r.record_id IN (SELECT id FROM last_runs) "
            "AND (:table = '' OR r.table_name = :table2) AND (:band = '' OR lower(r.band) = "
            ":band2) GROUP BY r.table_name, r.band, r.point, r.field "
            "ORDER BY r.table_name, r.band, r.point, r.field";
        // The query lowers the stored band, so the wanted one is lowered too and the case does not
        // matter. It is bound by reference and must outlive the statement.
        const std::string lowered = Lowered(band);
        VerifySummary summary;
        long long count = 0;
        double sum = 0, squares = 0;
        soci::statement statement(*sql_);
        BindRunFilter(statement, filter);
        // These follow the filter's five values, each twice for the empty test and the comparison.
        statement.exchange(soci::use(table));
        statement.exchange(soci::use(table));
        statement.exchange(soci::use(lowered));
        statement.exchange(soci::use(lowered));
        statement.exchange(soci::into(summary.characteristic.table));
        statement.exchange(soci::into(summary.characteristic.band));
        statement.exchange(soci::into(summary.characteristic.point));
        statement.exchange(soci::into(summary.characteristic.field));
        statement.exchange(soci::into(summary.unit));
        statement.exchange(soci::into(count));
        statement.exchange(soci::into(sum));
        statement.exchange(soci::into(squares));
        statement.exchange(soci::into(summary.min));
        statement.exchange(soci::into(summary.max));
        statement.alloc();
        statement.prepare(query);
        statement.define_and_bind();
        statement.execute();
        std::vector<VerifySummary> summaries;
        // Holds positions in `summaries`. With a sum of squares of 1000000, deviations of 1 or
        // less are taken as imprecise and marked.
        std::vector<std::size_t> imprecise;
        while (statement.fetch()) {
            summary.count = count;
            // A group has at least one row, so the count is not zero.
            summary.mean = sum / static_cast<double>(count);
            // Values 1, 2, 3 have sum 6, squares 14 and mean 2, hence 14 - 6 * 2 = 2. Rounding can
            // bring the difference slightly below zero, so it is cut off there.
            summary.squaredDeviations = std::max(0.0, squares - sum * summary.mean);
            // Values whose spread is tiny beside their size lose it in a sum of squares: those
            // are summed again from their mean, exactly.
            if (count > 1 && summary.squaredDeviations <= kSpreadPrecision * squares)
                imprecise.push_back(summaries.size());
            summaries.push_back(summary);
        }
        // Done after the loop, when the main result has been read to its end, so the extra queries
        // do not run in the middle of it.
        for (std::size_t i : imprecise)
            summaries[i].squaredDeviations =
                SquaredDeviations(filter, summaries[i].characteristic, summaries[i].mean);
        return summaries;
    });
}

// Sums the squared distances from a mean that is already known, which avoids subtracting two
// large, nearly equal sums. The band must be spelled as stored, as it is in a summary. Errors are
// reported by the guard of VerifySummaries, which calls it.
double RecordStore::SquaredDeviations(const StationRunFilter& filter, const Characteristic& which,
                                      double mean) {
    double squares = 0;
    soci::indicator indicator = soci::i_null;
    soci::statement statement(*sql_);
    BindRunFilter(statement, filter);
    // Bound twice, once for each factor of the square, and ahead of the characteristic because the
    // SELECT part comes first in the text.
    statement.exchange(soci::use(mean));
    statement.exchange(soci::use(mean));
    statement.exchange(soci::use(which.table));
    statement.exchange(soci::use(which.band));
    statement.exchange(soci::use(which.point));
    statement.exchange(soci::use(which.field));
    statement.exchange(soci::into(squares, indicator));
    statement.alloc();
    statement.prepare(StationRunsHead(filter) +
                      "SELECT SUM((r.measured - :mean) * (r.measured - :mean2)) " +
                      kVerifyRowsOfLastRuns +
                      "AND r.table_name = :table AND r.band = :band AND r.point = :point "
                      "AND r.field = :field");
    statement.define_and_bind();
    // With true, execute also fetches the first row, and a sum without GROUP BY has exactly one.
    statement.execute(true);
    // A sum over no rows is NULL and counts as 0.
    return indicator == soci::i_ok ? squares : 0.0;
}

// Counts the values strictly below `lower` or above `upper`, so a value equal to a limit is
// inside. It looks at the same rows as VerifySummaries: each kept radio's last run.
std::int64_t RecordStore::CountVerifyOutside(const StationRunFilter& filter,
                                             const Characteristic& which,
                                             std::optional<double> lower,
                                             std::optional<double> upper) {
    return Guarded("not read", [&] {
        double low = lower.value_or(0), high = upper.value_or(0);
        // An open end is bound as NULL. A comparison with NULL is not true, so that side adds
        // nothing and the other still counts; with both ends open the result is 0.
        soci::indicator lowIndicator = lower ? soci::i_ok : soci::i_null;
        soci::indicator highIndicator = upper ? soci::i_ok : soci::i_null;
        long long outside = 0;
        soci::statement statement(*sql_);
        BindRunFilter(statement, filter);
        statement.exchange(soci::use(which.table));
        statement.exchange(soci::use(which.band));
        statement.exchange(soci::use(which.point));
        statement.exchange(soci::use(which.field));
        statement.exchange(soci::use(low, lowIndicator));
        statement.exchange(soci::use(high, highIndicator));
        statement.exchange(soci::into(outside));
        statement.alloc();
        statement.prepare(StationRunsHead(filter) + "SELECT COUNT(*) " + kVerifyRowsOfLastRuns +
                          "AND r.table_name = :table AND r.band = :band AND r.point = :point "
                          "AND r.field = :field AND (r.measured < :low OR r.measured > :high)");
        statement.define_and_bind();
        statement.execute(true);
        return static_cast<std::int64_t>(outside);
    });
}

// Lists the single values behind one summary in time order, which is what ChartIndividuals
// expects. The time is that of the run, so values of one run share it and follow each other by row
// number.
std::vector<VerifyValue> RecordStore::VerifyValues(const StationRunFilter& filter,
                                                   const Characteristic& which) {
    return Guarded("not read", [&] {
        VerifyValue value;
        soci::statement statement(*sql_);
        BindRunFilter(statement, filter);
        statement.exchange(soci::use(which.table));
        statement.exchange(soci::use(which.band));
        statement.exchange(soci::use(which.point));
        statement.exchange(soci::use(which.field));
        statement.exchange(soci::into(value.timeUtc));
        statement.exchange(soci::into(value.serial));
        statement.exchange(soci::into(value.value));
        statement.alloc();
        statement.prepare(StationRunsHead(filter) + "SELECT l.time_utc, l.serial, r.measured " +
                          kVerifyRowsOfLastRuns +
                          "AND r.table_name = :table AND r.band = :band AND r.point = :point "
                          "AND r.field = :field ORDER BY l.time_utc, l.id, r.seq");
        statement.define_and_bind();
        statement.execute();
        std::vector<VerifyValue> values;
        while (statement.fetch()) values.push_back(value);
        return values;
    });
}

// Maps record ids from `fromId` on, that one included, to their number of flagged rows. Records
// without a flagged row are missing from the map, so a caller should use find and read absence as
// 0.
std::map<std::int64_t, std::int64_t> RecordStore::FlaggedRows(std::int64_t fromId) {
    return Guarded("not read", [&] {
        long long from = fromId, id = 0, flagged = 0;
        soci::statement statement =
            (sql_->prepare << "SELECT record_id, COUNT(*) FROM result_rows "
                              "WHERE record_id >= :from AND flag <> '' GROUP BY record_id",
             soci::use(from), soci::into(id), soci::into(flagged));
        statement.execute();
        std::map<std::int64_t, std::int64_t> counts;
        while (statement.fetch()) counts[id] = flagged;
        return counts;
    });
}

// The fields have fixed widths and leading zeros, so that sorting these texts sorts the times; the
// store's time filters and ORDER BY clauses depend on it.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so the two parts cannot come from different
    // seconds.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // gmtime_r fills this local struct rather than a shared one, so threads do not disturb each
    // other. Its years count from 1900 and its months from 0, hence the additions below.
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Four random words of eight hex digits each make 32 characters, 128 bits. That makes a clash
// between stations very unlikely without their having to agree on numbers.
std::string NewRecordUid() {
    std::random_device random;
    std::string uid;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = random();
        // Takes the lowest four bits first, so the word 0x1234abcd is written as "dcba4321".
        for (int j = 0; j < 8; ++j, word >>= 4) uid += kDigits[word & 0xF];
    }
    return uid;
}

// Accepts a day, a day with hours and minutes, or one with seconds too: lengths 10, 16 and 19,
// each a beginning of the same shape. It checks the form and not the calendar, so a month of 13
// passes. The store compares times as text, which makes a shortened time a usable lower bound.
bool IsSinceDate(const std::string& text) {
    // YYYY-MM-DD, then THH:MM, then :SS.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape asks for a digit, and other characters must match exactly; a space in
        // place of the T is refused.
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

}  // namespace dp
