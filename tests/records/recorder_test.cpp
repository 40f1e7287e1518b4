// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder the front ends use: one shared by the threads that serve several radios at once,
// a record begun before the radio is touched and completed after, and a server that cannot be
// reached sending the record to the outbox rather than losing it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "records/Recorder.h"
#include "tests/records/RecordsRig.h"

namespace {

using dp::RecordsBackend;

dp::RecordsSettings SettingsFor(const dptest::RecordsRig& rig) {
    dp::RecordsSettings settings;
    settings.primary = rig.Location();
    settings.outbox = rig.Folder() / "outbox.sqlite";
    settings.station = "bench-2";
    settings.operatorName = "ana";
    return settings;
}

TEST(Recorder, ThreadsOfSeveralRadiosShareOneRecorder) {
    dptest::RecordsRig rig(RecordsBackend::Sqlite);
    ASSERT_EQ(rig.Problem(), "");
    dp::Recorder recorder(SettingsFor(rig));
    constexpr int kThreads = 4;
    constexpr int kRecords = 10;
    std::vector<std::thread> radios;
    std::vector<int> stored(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        radios.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                dp::Record record = recorder.NewRecord("read", "/dev/ttyUSB" + std::to_string(t),
                                                       "SN-" + std::to_string(i), "t");
                record.outcome = dp::kOutcomeDone;
                record.before = record.after = dp::WindowBytes(16, static_cast<std::uint8_t>(t));
                stored[t] += recorder.Store(record).stored;
            }
        });
    for (std::thread& radio : radios) radio.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(stored[t], kRecords) << t;
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records WHERE station = 'bench-2'"),
              kThreads * kRecords);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM calib_sets"), kThreads);
}

class RecorderTest : public ::testing::TestWithParam<RecordsBackend> {
protected:
    void SetUp() override { ASSERT_EQ(rig.Problem(), ""); }
    dptest::RecordsRig rig{GetParam()};
};

TEST_P(RecorderTest, ARecordBegunBeforeTheRadioIsCompletedOnceAfter) {
    dp::Recorder recorder(SettingsFor(rig));
    dp::Record record = recorder.NewRecord("write-power", "/dev/ttyUSB0", "SN-5", "t");
    ASSERT_EQ(recorder.Begin(record), std::nullopt);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records WHERE outcome = 'started'"), 1);
    record.outcome = "not_kept";
    record.error = "Power 450M point 3 differs";
    EXPECT_TRUE(recorder.Store(record).stored);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records"), 1);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM records WHERE outcome = 'not_kept'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecorderTest,
                         ::testing::Values(RecordsBackend::Sqlite, RecordsBackend::Postgresql),
                         dptest::BackendName);

TEST(Recorder, AServerThatCannotBeReachedKeepsTheRecordInTheOutbox) {
    dptest::TempDir folder;
    dp::RecordsSettings settings;
    settings.primary = {RecordsBackend::Postgresql,
                        "postgresql://line:pw9@/records?host=" + (folder / "none").string()};
    settings.outbox = folder / "outbox.sqlite";
    dp::Recorder recorder(settings);
    dp::Record record = recorder.NewRecord("read", "/dev/ttyUSB0", "", "t");
    record.outcome = dp::kOutcomeDone;
    const dp::StoreOutcome outcome = recorder.Store(record);
    EXPECT_FALSE(outcome.stored);
    EXPECT_TRUE(outcome.queued) << outcome.error;
    EXPECT_EQ(outcome.error.find("pw9"), std::string::npos) << outcome.error;
    // --require-records: nothing may be begun without the server.
    dp::Record required = recorder.NewRecord("read", "/dev/ttyUSB0", "", "t");
    EXPECT_TRUE(recorder.Begin(required));
    dp::RecordStore outbox({RecordsBackend::Sqlite, settings.outbox.string()});
    EXPECT_EQ(outbox.Count(), 1u);
    const dp::SyncOutcome synced = recorder.Sync();
    EXPECT_EQ(synced.sent, 0u);
    EXPECT_EQ(synced.left, 1u);
    EXPECT_FALSE(synced.error.empty());
}

}  // namespace
