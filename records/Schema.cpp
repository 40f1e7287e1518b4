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
};

std::string ForBackend(std::string statement, RecordsBackend backend) {
    const std::string id = backend == RecordsBackend::Sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                                             : "BIGSERIAL PRIMARY KEY";
    for (std::size_t at = statement.find("{id}"); at != std::string::npos;
         at = statement.find("{id}", at))
        statement.replace(at, 4, id);
    return statement;
}

}  // namespace

std::span<const Migration> Migrations() { return kMigrations; }
int LatestSchemaVersion() { return kMigrations.back().version; }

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
        if (!sqlite) sql << "SELECT pg_advisory_xact_lock(" << kMigrationLock << ")";
        sql << "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
        const int stored = StoredSchemaVersion(sql);
        if (stored > LatestSchemaVersion())
            throw RecordsError("the records database is at schema version " +
                               std::to_string(stored) + ", newer than this program's " +
                               std::to_string(LatestSchemaVersion()));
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
        throw;
    }
}

}  // namespace dp
