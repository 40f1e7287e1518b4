// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private PostgreSQL server for one test or bench run: a cluster made by initdb in a
// temporary folder, listening only on a Unix socket in that folder, stopped and removed at the
// end. initdb refuses to run as root, so a root run (CI) runs the server's programs as the
// unprivileged "postgres" user, with the folder handed to it.
#include <string>

#include "tests/support/TempDir.h"

namespace dptest {

class PostgresServer {
public:
    // Makes the cluster and starts it; Error() says what went wrong when it could not.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Running() const { return running_; }
    const std::string& Error() const { return error_; }

    bool Start();
    bool Stop();
    // A new database; false (and Error()) when createdb failed.
    bool CreateDatabase(const std::string& name);
    // The libpq URI of a database of this server ("postgresql://postgres@/NAME?host=DIR").
    std::string Uri(const std::string& database) const;

private:
    bool Run(const std::string& program, const std::vector<std::string>& args);

    TempDir folder_{"dp-pg"};
    bool asPostgresUser_ = false;
    bool running_ = false;
    std::string error_;
};

}  // namespace dptest
