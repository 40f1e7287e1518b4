// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PostgresServer.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "tests/support/TestSupport.h"

namespace dptest {
namespace {

// Drives PostgreSQL's own command-line programs to make, start, stop and fill a private cluster.
// The constructor runs initdb and then Start(), giving up at the first step that fails with the
// reason in error_ and running_ still false. The programs go through Run(), which switches to the
// postgres user once the constructor has set asPostgresUser_.
constexpr const char* kBinFolder = "/usr/lib/postgresql/15/bin/";
constexpr const char* kRunUser = "/usr/sbin/runuser";
constexpr const char* kServerUser = "postgres";

}  // namespace

PostgresServer::PostgresServer() {
    if (folder_.path().empty()) {
        error_ = "no temporary folder for the server";
        return;
    }
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam(kServerUser);
        if (!user) {
            error_ = "running as root and there is no \"postgres\" user to run the server as";
            return;
        }
        if (::chown(folder_.path().c_str(), user->pw_uid, user->pw_gid) != 0) {
            error_ = "cannot hand " + folder_.path().string() + " to the postgres user";
            return;
        }
        asPostgresUser_ = true;
    }
    if (!Run("initdb", {"-D", (folder_ / "data").string(), "-U", "postgres", "-A", "trust", "-E",
                        "UTF8", "--no-sync", "--no-instructions"}))
        return;
    Start();
}

PostgresServer::~PostgresServer() {
    // This runs before folder_ is destroyed, so the server is told to stop before its data
    // directory is removed.
    if (running_) Stop();
}

bool PostgresServer::Run(const std::string& program, const std::vector<std::string>& args) {
    std::string binary = kBinFolder + program;
    std::vector<std::string> arguments = args;
    if (asPostgresUser_) {
        // Gives `runuser -u postgres -- BINARY ARGS...`; the `--` keeps runuser from taking the
        // program's options as its own.
        arguments.insert(arguments.begin(), {"-u", kServerUser, "--", binary});
        binary = kRunUser;
    }
    const ProcessResult result =
        RunProcess(binary, arguments, {}, std::chrono::milliseconds(120000));
    if (result.exitCode == 0) return true;
    error_ = program + " failed (exit " + std::to_string(result.exitCode) + "): " + result.err +
             result.out;
    return false;
}

bool PostgresServer::Start() {
    // No TCP at all: the socket in the private folder is the only way in.
    const std::string options = "-k " + folder_.path().string() + " -c listen_addresses='' -F";
    // -l sends the server's output to a file. Otherwise the server would inherit the pipes that
    // RunProcess reads to their end, and the call would last until its timeout. pg_ctl waits 60 s,
    // within the 120 s that Run allows.
    running_ =
        Run("pg_ctl", {"-D", (folder_ / "data").string(), "-l", (folder_ / "server.log").string(),
                       "-o", options, "-w", "-t", "60", "start"});
    return running_;
}

bool PostgresServer::Stop() {
    const bool stopped =
        Run("pg_ctl", {"-D", (folder_ / "data").string(), "-m", "fast", "-w", "stop"});
    // After a failed stop running_ stays true, so the destructor tries again.
    if (stopped) running_ = false;
    return stopped;
}

bool PostgresServer::CreateDatabase(const std::string& name) {
    return Run("createdb", {"-h", folder_.path().string(), "-U", "postgres", name});
}

std::string PostgresServer::Uri(const std::string& database) const {
    return "postgresql://postgres@/" + database + "?host=" + folder_.path().string();
}

}  // namespace dptest
