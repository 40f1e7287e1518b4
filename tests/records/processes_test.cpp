// SPDX-License-Identifier: GPL-3.0-or-later
// Records made by several processes at once, by a process killed in the middle of one, and by a
// process whose server stops under it: every record is there once, whole, and none was refused
// because another process held the database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "records/RecordStore.h"
#include "records/Schema.h"
#include "tests/records/RecordsRig.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using dp::RecordsBackend;
using namespace std::chrono_literals;

const std::string kWriter = std::string(DP_TEST_BIN_DIR) + "/record-writer";
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kEnv = "/usr/bin/env";

// A station's data folder whose Program.ini points the writers at the rig's database and keeps
// the outbox in the folder itself.
void PointAt(const std::filesystem::path& folder, const dptest::RecordsRig& rig) {
    // The environment comes before Program.ini: a station's own settings must not send the
    // tests' records to its database.
    for (const char* variable : {dp::kRecordsVariable, dp::kOutboxVariable, dp::kStationVariable})
        ::unsetenv(variable);
    std::filesystem::create_directories(folder);
    std::ofstream ini(folder / "Program.ini");
    ini << "[Records]\n"
        << dp::kRecordsVariable << '=' << rig.Variable() << '\n'
        << dp::kOutboxVariable << '=' << (folder / "outbox.sqlite").string() << '\n'
        << "Station=bench-" << folder.filename().string() << '\n';
}

std::size_t CountLines(const std::string& text, const std::string& head) {
    std::size_t count = 0;
    for (const std::string& line : dptest::Lines(text)) count += line.rfind(head, 0) == 0;
    return count;
}

// Generous: eight processes on a loaded machine under a sanitizer.
constexpr auto kWriterTimeout = std::chrono::milliseconds(240000);

class RecordProcessesTest : public ::testing::TestWithParam<RecordsBackend> {
protected:
    void SetUp() override { ASSERT_EQ(rig.Problem(), ""); }
    dptest::RecordsRig rig{GetParam()};
};

TEST_P(RecordProcessesTest, EightProcessesRecordAtOnceAndEveryRecordIsThere) {
    constexpr int kProcesses = 8;
    constexpr int kRecords = 12;
    constexpr int kRows = 24;
    // No schema yet: the eight first openers race to make it, and it is made once.
    std::vector<std::future<dptest::ProcessResult>> runs;
    for (int i = 0; i < kProcesses; ++i) {
        const std::filesystem::path folder = rig.Folder() / ("station" + std::to_string(i));
        PointAt(folder, rig);
        runs.push_back(std::async(std::launch::async, [folder] {
            return dptest::RunProcess(
                kWriter, {folder.string(), std::to_string(kRecords), std::to_string(kRows)}, {},
                kWriterTimeout);
        }));
    }
    for (auto& run : runs) {
        const dptest::ProcessResult result = run.get();
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(CountLines(result.out, "stored "), static_cast<std::size_t>(kRecords))
            << result.out << result.err;
    }
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records"), kProcesses * kRecords);
    EXPECT_EQ(rig.Number("SELECT COUNT(DISTINCT uid) FROM records"), kProcesses * kRecords);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM result_rows"), kProcesses * kRecords * kRows);
    // One before set and three after sets, shared by all 96 records.
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM calib_sets"), 4);
    EXPECT_EQ(rig.Number("SELECT COUNT(DISTINCT station) FROM records"), kProcesses);
    EXPECT_EQ(rig.Number("SELECT MAX(version) FROM schema_version"), dp::LatestSchemaVersion());
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM schema_version"), dp::LatestSchemaVersion());
}

// The moment of most contention: a station's first runs, all opening a file that is not there
// yet, each setting it up (WAL mode, schema) at once. Several rounds, each on a new file.
TEST(RecordFirstOpeners, EightProcessesOpeningANewFileAtOnceAllGetIn) {
    constexpr int kRounds = 10;
    constexpr int kProcesses = 8;
    for (int round = 0; round < kRounds; ++round) {
        dptest::RecordsRig rig(RecordsBackend::Sqlite);
        ASSERT_EQ(rig.Problem(), "");
        std::vector<std::future<dptest::ProcessResult>> runs;
        for (int i = 0; i < kProcesses; ++i) {
            const std::filesystem::path folder = rig.Folder() / ("station" + std::to_string(i));
            PointAt(folder, rig);
            runs.push_back(std::async(std::launch::async, [folder] {
                return dptest::RunProcess(kWriter, {folder.string(), "1", "1"}, {}, kWriterTimeout);
            }));
        }
        for (auto& run : runs) {
            const dptest::ProcessResult result = run.get();
            EXPECT_EQ(result.exitCode, 0) << "round " << round << ": " << result.out << result.err;
        }
        EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records"), kProcesses) << "round " << round;
    }
}

// A writer started on its own, killed with SIGKILL.
pid_t StartWriter(const std::filesystem::path& folder, int records, int rows) {
    const std::vector<std::string> args{kWriter, folder.string(), std::to_string(records),
                                        std::to_string(rows)};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, kWriter.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Kills the writer on every way out of a test, so that a failed check leaves none running.
class KilledOnExit {
public:
    explicit KilledOnExit(pid_t pid) : pid_(pid) {}
    ~KilledOnExit() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    KilledOnExit(const KilledOnExit&) = delete;
    KilledOnExit& operator=(const KilledOnExit&) = delete;
    // SIGKILL now; the wait status.
    int Kill() {
        int status = 0;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

TEST_P(RecordProcessesTest, AProcessKilledInTheMiddleOfARecordLeavesItWholeOrNotAtAll) {
    // Records of many rows: most of a writer's time is spent inside a record's transaction.
    constexpr int kRows = 1500;
    const std::filesystem::path folder = rig.Folder() / "station";
    PointAt(folder, rig);
    dp::RecordStore{rig.Location()};  // the schema, for the counts asked before the first record
    long long before = 0;
    // Killed after different lengths of time, so that the kills fall at different places.
    for (const auto pause : {0ms, 7ms, 23ms, 61ms}) {
        const pid_t pid = StartWriter(folder, 100000, kRows);
        ASSERT_GT(pid, 0);
        KilledOnExit writer(pid);
        // Once it records: a record more than before, then the pause.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (rig.Number("SELECT COUNT(*) FROM records") <= before &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        std::this_thread::sleep_for(pause);
        const int status = writer.Kill();
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before the kill";
        before = rig.Number("SELECT COUNT(*) FROM records");
        EXPECT_GT(before, 0);
        EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records r WHERE (SELECT COUNT(*) FROM "
                             "result_rows w WHERE w.record_id = r.id) <> " +
                             std::to_string(kRows)),
                  0)
            << "a record without all its rows after a kill " << pause.count() << " ms in";
        EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM result_rows w WHERE NOT EXISTS (SELECT 1 FROM "
                             "records r WHERE r.id = w.record_id)"),
                  0);
        EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records WHERE after_sha256 IS NULL OR "
                             "after_sha256 NOT IN (SELECT sha256 FROM calib_sets)"),
                  0);
    }
    // And the database takes the next record as ever.
    dp::RecordStore store(rig.Location());
    dp::Record record;
    record.uid = dp::NewRecordUid();
    record.timeUtc = dp::UtcNow();
    record.command = "read";
    record.outcome = dp::kOutcomeDone;
    EXPECT_TRUE(store.Put(record));
    EXPECT_EQ(static_cast<long long>(store.Count()), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordProcessesTest,
                         ::testing::Values(RecordsBackend::Sqlite, RecordsBackend::Postgresql),
                         dptest::BackendName);

TEST(RecordOutbox, AServerStoppedMidRunLeavesTheRecordsLocalAndSyncSendsEachOnce) {
    dptest::RecordsRig rig(RecordsBackend::Postgresql);
    ASSERT_EQ(rig.Problem(), "");
    const std::filesystem::path folder = rig.Folder() / "station";
    PointAt(folder, rig);
    dp::RecordStore{rig.Location()};  // the schema, for the counts asked before the first record
    constexpr int kRecords = 30;
    constexpr int kPauseMs = 60;
    auto run = std::async(std::launch::async, [&] {
        return dptest::RunProcess(
            kWriter, {folder.string(), std::to_string(kRecords), "4", std::to_string(kPauseMs)}, {},
            kWriterTimeout);
    });
    // A few records reach the server, then it stops.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (rig.Number("SELECT COUNT(*) FROM records") < 3 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(rig.Server()->Stop()) << rig.Server()->Error();
    const dptest::ProcessResult written = run.get();
    // Not one lost: the radio work goes on, its records wait in the outbox.
    EXPECT_EQ(written.exitCode, 0) << written.out << written.err;
    const std::size_t stored = CountLines(written.out, "stored ");
    const std::size_t queued = CountLines(written.out, "queued");
    EXPECT_GE(stored, 3u);
    EXPECT_GT(queued, 0u) << written.out;
    EXPECT_EQ(stored + queued, static_cast<std::size_t>(kRecords)) << written.out;
    {
        dp::RecordStore outbox({RecordsBackend::Sqlite, (folder / "outbox.sqlite").string()});
        EXPECT_EQ(outbox.Count(), queued);
    }

    ASSERT_TRUE(rig.Server()->Start()) << rig.Server()->Error();
    const std::vector<std::string> sync{
        "DEBUGPARAM_RECORDS=" + rig.Variable(),
        std::string(dp::kOutboxVariable) + "=" + (folder / "outbox.sqlite").string(), kCli,
        "records", "sync"};
    const dptest::ProcessResult synced = dptest::RunProcess(kEnv, sync, {}, 60000ms);
    EXPECT_EQ(synced.exitCode, 0) << synced.out << synced.err;
    EXPECT_NE(synced.out.find("Sent " + std::to_string(queued) + " records"), std::string::npos)
        << synced.out;
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records"), kRecords);
    EXPECT_EQ(rig.Number("SELECT COUNT(DISTINCT uid) FROM records"), kRecords);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM result_rows"), kRecords * 4);
    // Nothing left to send, and a second sync sends nothing twice.
    const dptest::ProcessResult again = dptest::RunProcess(kEnv, sync, {}, 60000ms);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("Sent 0 records"), std::string::npos) << again.out;
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records"), kRecords);
}

}  // namespace
