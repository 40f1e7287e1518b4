// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records' schema, one list of migrations for both databases. A database remembers the
// version it has reached in schema_version; opening it runs the steps after that, each in the
// transaction that moves the version on, one process at a time (SQLite's write lock, a
// PostgreSQL advisory lock), so that stations starting together migrate it once.
#include <span>
#include <vector>

#include "records/RecordsLocation.h"

namespace soci {
class session;
}

namespace dp {

struct Migration {
    int version;  // the version the database has after this step
    // SQL statements; "{id}" stands for the backend's auto-numbered primary key.
    std::vector<const char*> statements;
};

std::span<const Migration> Migrations();
int LatestSchemaVersion();

// Brings the database up to the latest version; a database newer than this program is refused
// (RecordsError) rather than written in a shape it does not know.
void MigrateSchema(soci::session& sql, RecordsBackend backend);

// The version the database is at (0: no schema yet).
int StoredSchemaVersion(soci::session& sql);

}  // namespace dp
