// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/Schema.h"

#include <soci/soci.h>

#include <string>

#include "records/RecordStore.h"

namespace dp {
namespace {

// Any number held by every process of the line that migrates the schema.
constexpr long long kMigrationLock = 0x44505245;  // "DPRE"

const std::vector<Migration> kMigrations{
    {1,
     {"CREATE TABLE calib_sets (sha256 TEXT PRIMARY KEY, bytes_hex TEXT NOT NULL)",
      "CREATE TABLE records ("
      " id {id},"
      " uid TEXT NOT NULL UNIQUE,"
      " time_utc TEXT NOT NULL,"
      " station TEXT NOT NULL,"
      " operator TEXT NOT NULL,"
      " program_version TEXT NOT NULL,"
      " port TEXT NOT NULL,"
      " serial TEXT NOT NULL,"
      " command TEXT NOT NULL,"
      " outcome TEXT NOT NULL,"
      " error TEXT NOT NULL,"
      " file TEXT NOT NULL,"
      " before_sha256 TEXT REFERENCES calib_sets (sha256),"
      " after_sha256 TEXT REFERENCES calib_sets (sha256))",
      "CREATE INDEX records_by_serial ON records (serial, time_utc)",
      "CREATE INDEX records_by_time ON records (time_utc)"}},
    // The alignments' result rows, and look-ups by command.
    {2,
     {"CREATE TABLE result_rows ("
      " record_id BIGINT NOT NULL REFERENCES records (id) ON DELETE CASCADE,"
      " seq INTEGER NOT NULL,"
      " table_name TEXT NOT NULL,"
      " band TEXT NOT NULL,"
      " point INTEGER NOT NULL,"
      " field TEXT NOT NULL,"
      " target DOUBLE PRECISION,"
      " old_value BIGINT,"
      " new_value BIGINT,"
      " measured DOUBLE PRECISION,"
      " readings TEXT NOT NULL,"
      " flag TEXT NOT NULL,"
      " PRIMARY KEY (record_id, seq))",
      "CREATE INDEX result_rows_by_table ON result_rows (table_name, band, point, field)",
      "CREATE INDEX records_by_command ON records (command, time_utc)"}},
    // Verdicts against a limits file, and rows with their unit, limits and phase.
    {3,
     {"ALTER TABLE records ADD COLUMN verdict TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE records ADD COLUMN limits_version TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE records ADD COLUMN limits_sha256 TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE result_rows ADD COLUMN unit TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE result_rows ADD COLUMN minimum DOUBLE PRECISION",
      "ALTER TABLE result_rows ADD COLUMN maximum DOUBLE PRECISION",
      "ALTER TABLE result_rows ADD COLUMN pass INTEGER",
      "ALTER TABLE result_rows ADD COLUMN phase TEXT NOT NULL DEFAULT 'align'"}},
    // Views that dashboards and spreadsheets read without knowing the tables, and the messages
    // that wait for the factory's broker.
    {4,
     {"CREATE VIEW dp_runs AS SELECT id, uid, {time} AS \"time\", station, operator, serial, "
      "command, outcome, CASE WHEN verdict = '' THEN NULL ELSE verdict END AS verdict "
      "FROM records",
      "CREATE VIEW dp_measurements AS SELECT c.id AS record_id, {time} AS \"time\", c.serial, "
      "c.station, r.table_name, r.band, r.point, r.field, r.phase, r.measured AS value, r.unit, "
      "r.minimum AS lsl, r.maximum AS usl, {pass} AS pass "
      "FROM result_rows r JOIN records c ON c.id = r.record_id",
      // Each radio counts once, on the day and at the station of its first station run.
      "CREATE VIEW dp_first_pass_daily AS SELECT {day} AS day, station, COUNT(*) AS units, "
      "SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END) AS first_pass, "
      "CAST(SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END) AS DOUBLE PRECISION) / COUNT(*) "
      "AS fpy FROM (SELECT time_utc, station, verdict, ROW_NUMBER() OVER (PARTITION BY serial "
      "ORDER BY time_utc, id) AS nth FROM records WHERE command = 'station' "
      "AND outcome <> 'started' AND serial <> '') first_runs WHERE nth = 1 "
      "GROUP BY {day}, station",
      "CREATE TABLE broker_outbox (seq {id}, uid TEXT NOT NULL UNIQUE, topic TEXT NOT NULL, "
      "payload TEXT NOT NULL)",
      // The verify values by characteristic, whole in the index: the line's capability is
      // summed over it in its order, without the rows or a sort.
      "CREATE INDEX result_rows_verify ON result_rows (table_name, band, point, field, unit, "
      "record_id, measured) WHERE phase = 'verify'"}},
};

void ReplaceAll(std::string& statement, const std::string& name, const std::string& text) {
    for (std::size_t at = statement.find(name); at != std::string::npos;
         at = statement.find(name, at + text.size()))
        statement.replace(at, name.size(), text);
}

// The words that differ between the databases: the auto-numbered key, and in the views the
// records' time (a timestamp PostgreSQL's clients plot as one; SQLite keeps the UTC text), its
// day, and a row's pass (PostgreSQL's boolean).
std::string ForBackend(std::string statement, RecordsBackend backend) {
    const bool sqlite = backend == RecordsBackend::Sqlite;
    ReplaceAll(statement, "{id}",
               sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY");
    ReplaceAll(statement, "{time}",
               sqlite ? "time_utc" : "CAST(time_utc AS TIMESTAMP WITH TIME ZONE)");
    ReplaceAll(statement, "{day}",
               sqlite ? "substr(time_utc, 1, 10)" : "CAST(substr(time_utc, 1, 10) AS DATE)");
    ReplaceAll(statement, "{pass}", sqlite ? "r.pass" : "(r.pass <> 0)");
    return statement;
}

}  // namespace

std::span<const Migration> Migrations() { return kMigrations; }
int LatestSchemaVersion() { return kMigrations.back().version; }

// MAX over an empty table still yields one row, holding NULL; the indicator catches that and turns
// it into 0. The schema_version table must already exist, which is why MigrateSchema creates it
// first.
int StoredSchemaVersion(soci::session& sql) {
    int version = 0;
    soci::indicator indicator = soci::i_null;
    sql << "SELECT MAX(version) FROM schema_version", soci::into(version, indicator);
    return indicator == soci::i_ok ? version : 0;
}

void MigrateSchema(soci::session& sql, RecordsBackend backend) {
    const bool sqlite = backend == RecordsBackend::Sqlite;
    // Taking the write lock at once: a deferred transaction that reads first could not wait
    // for another writer.
    sql << (sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
        // This lock belongs to the transaction, so COMMIT or ROLLBACK releases it. The version is
        // read only after it is held; a station that had to wait then sees what the other one
        // committed.
        if (!sqlite) sql << "SELECT pg_advisory_xact_lock(" << kMigrationLock << ")";
        sql << "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
        const int stored = StoredSchemaVersion(sql);
        if (stored > LatestSchemaVersion())
            throw RecordsError("the records database is at schema version " +
                               std::to_string(stored) + ", newer than this program's " +
                               std::to_string(LatestSchemaVersion()));
        // At stored version 1, step 1 is skipped and step 2 runs. All pending steps share the one
        // transaction, so a failure in a later step undoes the earlier ones too.
        for (const Migration& step : kMigrations) {
            if (step.version <= stored) continue;
            for (const char* statement : step.statements) sql << ForBackend(statement, backend);
            sql << "INSERT INTO schema_version (version) VALUES (" << step.version << ")";
        }
        sql << "COMMIT";
    } catch (...) {
        try {
            sql << "ROLLBACK";
        } catch (...) {
            // The connection itself failed: the server has thrown the transaction away.
        }
        // Passes on the error that stopped the migration, even if the rollback failed as well.
        throw;
    }
}

}  // namespace dp
