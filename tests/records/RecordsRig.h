// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A records database for one test: an SQLite file in a temporary folder, or a database on a
// private PostgreSQL server of the test's own. Suites that run on both are parameterised by
// RecordsBackend.
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <memory>
#include <string>

#include "records/RecordsLocation.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempDir.h"

namespace dptest {

inline std::string BackendName(const ::testing::TestParamInfo<dp::RecordsBackend>& info) {
    return info.param == dp::RecordsBackend::Sqlite ? "Sqlite" : "Postgresql";
}

class RecordsRig {
public:
    explicit RecordsRig(dp::RecordsBackend backend) : backend_(backend) {
        if (backend_ == dp::RecordsBackend::Postgresql) {
            server_ = std::make_unique<PostgresServer>();
            if (server_->Running()) server_->CreateDatabase("records");
        }
    }
    // Empty when the database is there; else why not (the test then fails, never skips).
    std::string Problem() const {
        if (folder_.path().empty()) return "no temporary folder";
        if (server_ && !server_->Running()) return "no PostgreSQL server: " + server_->Error();
        if (server_ && !server_->Error().empty()) return server_->Error();
        return {};
    }
    dp::RecordsLocation Location() const {
        if (backend_ == dp::RecordsBackend::Sqlite)
            return {dp::RecordsBackend::Sqlite, (folder_ / "records.sqlite").string()};
        return {dp::RecordsBackend::Postgresql, server_->Uri("records")};
    }
    // The DEBUGPARAM_RECORDS value for processes.
    std::string Variable() const {
        return backend_ == dp::RecordsBackend::Sqlite ? "sqlite:" + Location().target
                                                      : Location().target;
    }
    PostgresServer* Server() { return server_.get(); }
    const TempDir& Folder() const { return folder_; }

    // A query's one number, asked of the database directly, not through the store.
    long long Number(const std::string& query) const {
        const dp::RecordsLocation location = Location();
        std::unique_ptr<soci::session> sql =
            backend_ == dp::RecordsBackend::Sqlite
                ? std::make_unique<soci::session>(soci::sqlite3, "db=\"" + location.target + "\"")
                : std::make_unique<soci::session>(soci::postgresql, location.target);
        long long value = -1;
        *sql << query, soci::into(value);
        return value;
    }

private:
    dp::RecordsBackend backend_;
    TempDir folder_{"dp-records"};
    std::unique_ptr<PostgresServer> server_;
};

}  // namespace dptest
