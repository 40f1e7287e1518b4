// SPDX-License-Identifier: GPL-3.0-or-later
// The record store on both databases: a record and its sets and rows come back as stored, a set
// is stored once however many records share it, look-ups filter and order, a record is never
// stored twice, and the schema migrates forward and refuses what is newer than itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "records/LineHistory.h"
#include "records/LineStats.h"
#include "records/RecordStore.h"
#include "records/Schema.h"
#include "tests/records/RecordsRig.h"

namespace {

using dp::RecordsBackend;

constexpr std::size_t kWindow = dp::kWindowEnd - dp::kWindowStart;

dp::WindowBytes Pattern(std::uint8_t seed) {
    dp::WindowBytes bytes(kWindow);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

dp::Record MakeRecord(const std::string& serial, const std::string& command,
                      const std::string& time, const std::string& station = "bench-1") {
    dp::Record record;
    record.uid = dp::NewRecordUid();
    record.timeUtc = time;
    record.station = station;
    record.operatorName = "ana";
    record.programVersion = "2.0.6.1";
    record.port = "/dev/ttyUSB0";
    record.serial = serial;
    record.command = command;
    record.outcome = dp::kOutcomeDone;
    return record;
}

class RecordStoreTest : public ::testing::TestWithParam<RecordsBackend> {
protected:
    void SetUp() override { ASSERT_EQ(rig.Problem(), ""); }
    dptest::RecordsRig rig{GetParam()};
};

TEST_P(RecordStoreTest, RecordComesBackWithSetsAndRowsAndSharedSetsAreStoredOnce) {
    dp::RecordStore store(rig.Location());
    EXPECT_EQ(store.SchemaVersion(), dp::LatestSchemaVersion());
    dp::Record record = MakeRecord("SN-1", "align power", "2026-12-25T08:00:00.000Z");
    record.error = "it's \"quoted\"; DROP TABLE records";
    record.before = Pattern(1);
    record.after = Pattern(2);
    record.rows = {{"Power", "450M", 3, "High", 37.5, 0x40, 0x52, 37.48, {37.4, 37.5, 37.48}, ""},
                   {"Power",
                    "450M",
                    4,
                    "Low",
                    std::nullopt,
                    std::nullopt,
                    0x11,
                    std::nullopt,
                    {},
                    "at limit"}};
    // A verified row with its unit and limits, one open-ended and failed.
    record.verdict = "FAIL";
    record.limitsVersion = "line-3";
    record.limitsSha256 = std::string(64, 'c');
    record.rows[0].unit = "dBm";
    record.rows.push_back(record.rows[0]);
    record.rows[2].phase = dp::kPhaseVerify;
    record.rows[2].minimum = 37.0;
    record.rows[2].pass = false;
    ASSERT_TRUE(store.Put(record));
    EXPECT_GT(record.id, 0);
    EXPECT_EQ(record.beforeSha256.size(), 64u);
    EXPECT_NE(record.beforeSha256, record.afterSha256);

    const std::optional<dp::Record> found = store.Find(record.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid, record.uid);
    EXPECT_EQ(found->error, record.error);
    EXPECT_EQ(found->before, record.before);
    EXPECT_EQ(found->after, record.after);
    EXPECT_EQ(found->rows[0].point, 3);
    EXPECT_EQ(found->rows[0].target, 37.5);
    EXPECT_EQ(found->rows[0].newValue, 0x52);
    EXPECT_EQ(found->rows[0].readings, (std::vector<double>{37.4, 37.5, 37.48}));
    EXPECT_FALSE(found->rows[1].target);
    EXPECT_FALSE(found->rows[1].oldValue);
    EXPECT_FALSE(found->rows[1].measured);
    EXPECT_EQ(found->rows[1].flag, "at limit");
    EXPECT_EQ(found->verdict, "FAIL");
    EXPECT_EQ(found->limitsVersion, "line-3");
    EXPECT_EQ(found->limitsSha256, record.limitsSha256);
    ASSERT_EQ(found->rows.size(), 3u);
    EXPECT_EQ(found->rows[0].phase, dp::kPhaseAlign);
    EXPECT_EQ(found->rows[0].unit, "dBm");
    EXPECT_FALSE(found->rows[0].minimum);
    EXPECT_FALSE(found->rows[0].pass);
    EXPECT_EQ(found->rows[1].unit, "");
    EXPECT_EQ(found->rows[2].phase, dp::kPhaseVerify);
    EXPECT_EQ(found->rows[2].minimum, 37.0);
    EXPECT_FALSE(found->rows[2].maximum);
    EXPECT_EQ(found->rows[2].pass, std::optional<bool>(false));

    // A read of the same radio: its sets are the one already there.
    dp::Record again = MakeRecord("SN-1", "read", "2026-12-25T08:05:00.000Z");
    again.before = again.after = Pattern(2);
    ASSERT_TRUE(store.Put(again));
    EXPECT_EQ(again.afterSha256, record.afterSha256);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM calib_sets"), 2);
    EXPECT_FALSE(store.Find(again.id + 100));
}

TEST_P(RecordStoreTest, LookUpsFilterAndPutTheNewestFirst) {
    dp::RecordStore store(rig.Location());
    std::vector<dp::Record> records{
        MakeRecord("SN-1", "read", "2026-12-24T09:00:00.000Z"),
        MakeRecord("SN-2", "write-power", "2026-12-25T07:00:00.000Z"),
        MakeRecord("SN-1", "write-power", "2026-12-25T10:00:00.000Z", "bench-2"),
        MakeRecord("SN-3", "read", "2026-12-26T00:00:00.000Z", "bench-2"),
    };
    for (dp::Record& record : records) ASSERT_TRUE(store.Put(record));
    const auto id = [&](int i) { return records[i].id; };
    struct Case {
        const char* name;
        dp::RecordFilter filter;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases{
        {"all", {}, {id(3), id(2), id(1), id(0)}},
        {"serial", {.serial = "SN-1"}, {id(2), id(0)}},
        {"station", {.station = "bench-2"}, {id(3), id(2)}},
        {"since_date", {.since = "2026-12-25"}, {id(3), id(2), id(1)}},
        {"since_time", {.since = "2026-12-25T08:00"}, {id(3), id(2)}},
        {"command", {.command = "write-power"}, {id(2), id(1)}},
        {"together", {.serial = "SN-1", .since = "2026-12-25", .command = "write-power"}, {id(2)}},
        {"nothing", {.serial = "SN-9"}, {}},
        {"limit", {.limit = 1}, {id(3)}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> ids;
        for (const dp::Record& record : store.List(c.filter)) ids.push_back(record.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_P(RecordStoreTest, ARecordIsStoredOnceAndAStartedOneIsCompleted) {
    dp::RecordStore store(rig.Location());
    dp::Record started = MakeRecord("SN-1", "write-power", "2026-12-25T08:00:00.000Z");
    started.outcome = dp::kOutcomeStarted;
    ASSERT_TRUE(store.Put(started));

    dp::Record finished = started;
    finished.outcome = "link_failed";
    finished.error = "Write Power failed";
    finished.after = Pattern(5);
    finished.verdict = "FAIL";
    finished.rows = {{"Power", "30M", 1, "Low", 10.0, 1, 2, 9.9, {9.9}, ""}};
    ASSERT_TRUE(store.Put(finished));
    EXPECT_EQ(finished.id, started.id);
    // Sent a second time (an outbox cut short after the server took it): kept as it is.
    dp::Record resent = finished;
    resent.outcome = "done";
    EXPECT_FALSE(store.Put(resent));

    EXPECT_EQ(store.Count(), 1u);
    const std::optional<dp::Record> stored = store.Find(started.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->outcome, "link_failed");
    EXPECT_EQ(stored->verdict, "FAIL");
    EXPECT_EQ(stored->after, finished.after);
    EXPECT_EQ(stored->serial, "SN-1");
    EXPECT_EQ(stored->rows.size(), 1u);
}

TEST_P(RecordStoreTest, AnOlderSchemaIsMigratedWithItsRecordsAndANewerOneRefused) {
    {
        // A database as the first version of the schema left it, with one record.
        dp::RecordStore probe(rig.Location());
    }
    const dp::RecordsLocation location = rig.Location();
    {
        std::unique_ptr<soci::session> sql =
            GetParam() == RecordsBackend::Sqlite
                ? std::make_unique<soci::session>(soci::sqlite3, "db=\"" + location.target + "\"")
                : std::make_unique<soci::session>(soci::postgresql, location.target);
        for (const char* view : {"dp_runs", "dp_measurements", "dp_first_pass_daily"})
            *sql << "DROP VIEW " << view;
        *sql << "DROP TABLE broker_outbox";
        *sql << "DROP TABLE result_rows";
        *sql << "DROP INDEX records_by_command";
        for (const char* column : {"verdict", "limits_version", "limits_sha256"})
            *sql << "ALTER TABLE records DROP COLUMN " << column;
        *sql << "DELETE FROM schema_version WHERE version > 1";
        *sql << "INSERT INTO records (uid, time_utc, station, operator, program_version, port, "
                "serial, command, outcome, error, file) VALUES ('u1', '2026-01-01T00:00:00Z', "
                "'s', 'o', '1', 'p', 'SN-OLD', 'read', 'done', '', '')";
    }
    {
        dp::RecordStore store(location);
        EXPECT_EQ(store.SchemaVersion(), dp::LatestSchemaVersion());
        const std::vector<dp::Record> old = store.List({.serial = "SN-OLD"});
        ASSERT_EQ(old.size(), 1u);
        EXPECT_EQ(old[0].verdict, "");
        dp::Record record = MakeRecord("SN-NEW", "align power", "2026-12-25T08:00:00.000Z");
        record.rows = {{"Power", "30M", 1, "Low", 10.0, 1, 2, 9.9, {9.9}, ""}};
        EXPECT_TRUE(store.Put(record));
        EXPECT_EQ(store.Find(record.id)->rows.size(), 1u);
    }
    rig.Number("SELECT COUNT(*) FROM records");  // the connection works before the change
    {
        std::unique_ptr<soci::session> sql =
            GetParam() == RecordsBackend::Sqlite
                ? std::make_unique<soci::session>(soci::sqlite3, "db=\"" + location.target + "\"")
                : std::make_unique<soci::session>(soci::postgresql, location.target);
        *sql << "INSERT INTO schema_version (version) VALUES (" << dp::LatestSchemaVersion() + 1
             << ")";
    }
    try {
        dp::RecordStore newer(location);
        ADD_FAILURE() << "a schema newer than the program was opened";
    } catch (const dp::RecordsError& refused) {
        EXPECT_NE(std::string(refused.what()).find("newer than this program"), std::string::npos)
            << refused.what();
    }
}

TEST_P(RecordStoreTest, LineStatsCountWhatWasWrittenEachRadioOnceADay) {
    dp::RecordStore store(rig.Location());
    // Power 30M point 1 Low and High as written.
    constexpr std::size_t kLow30M1 = 0xF400 - dp::kWindowStart;
    constexpr std::size_t kHigh30M1 = kLow30M1 + 3;
    auto written = [&](const std::string& serial, std::uint8_t low, const char* command,
                       const char* outcome, const char* time, const char* station = "bench-1") {
        dp::Record record = MakeRecord(serial, command, time, station);
        record.outcome = outcome;
        record.after = dp::WindowBytes(kWindow, 0x40);
        (*record.after)[kLow30M1] = low;
        (*record.after)[kHigh30M1] = static_cast<std::uint8_t>(low + 1);
        record.rows = {
            {"Power", "30M", 1, "Low", 10.0, 0x40, low, 10.0, {10.0}, low == 30 ? "at limit" : ""}};
        EXPECT_TRUE(store.Put(record));
    };
    written("SN-A", 10, "write-power", "done", "2026-12-20T08:00:00.000Z");
    // SN-B twice on one day: its last write counts.
    written("SN-B", 50, "write-power", "done", "2026-12-25T08:30:00.000Z");
    written("SN-B", 30, "write", "done", "2026-12-25T09:00:00.000Z", "bench-2");
    // SN-A again on another day: a second value from the same radio.
    written("SN-A", 20, "write-power", "done", "2026-12-26T08:00:00.000Z");
    // An alignment that may not have written, a read, a failed write: none counts.
    written("SN-C", 90, "align power", "done", "2026-12-25T08:00:00.000Z");
    written("SN-D", 99, "read", "done", "2026-12-25T09:30:00.000Z");
    written("SN-E", 77, "write-power", "link_failed", "2026-12-25T10:00:00.000Z");
    // A station run (flagged: finished, rows to look at) counts the points it aligned only:
    // Low, not High.
    written("SN-F", 60, "station", "flagged", "2026-12-25T11:00:00.000Z");

    const auto find = [](const std::vector<dp::PointFieldStats>& stats, const char* band, int point,
                         const char* field) -> const dp::PointFieldStats* {
        for (const dp::PointFieldStats& s : stats)
            if (s.band == band && s.point == point && s.field == field) return &s;
        return nullptr;
    };
    const std::vector<dp::PointFieldStats> all = dp::LineStats(store, dp::TableId::Power);
    const dp::PointFieldStats* low = find(all, "30M", 1, "Low");
    ASSERT_TRUE(low);
    EXPECT_EQ(low->count, 4u);  // 10, 30, 20, 60
    EXPECT_EQ(low->radios, 3u);
    EXPECT_DOUBLE_EQ(low->mean, 30.0);
    EXPECT_NEAR(low->deviation, std::sqrt(1400.0 / 3), 1e-9);
    EXPECT_EQ(low->min, 10u);
    EXPECT_EQ(low->max, 60u);
    // Rows of every record of the table count, the read's and the failed write's too.
    EXPECT_EQ(low->resultRows, 8);
    ASSERT_TRUE(low->flagRate);
    EXPECT_DOUBLE_EQ(*low->flagRate, 0.125);
    const dp::PointFieldStats* high = find(all, "30M", 1, "High");
    ASSERT_TRUE(high);
    EXPECT_EQ(high->count, 3u);
    EXPECT_EQ(high->max, 31u);
    EXPECT_FALSE(high->flagRate);

    const std::vector<dp::PointFieldStats> since =
        dp::LineStats(store, dp::TableId::Power, "30M", "2026-12-25");
    ASSERT_TRUE(find(since, "30M", 1, "Low"));
    EXPECT_EQ(find(since, "30M", 1, "Low")->count, 3u);
    for (const dp::PointFieldStats& s : since) EXPECT_EQ(s.band, "30M");
    const std::vector<dp::PointFieldStats> atBench2 =
        dp::LineStats(store, dp::TableId::Power, "", "", "bench-2");
    ASSERT_TRUE(find(atBench2, "30M", 1, "Low"));
    EXPECT_DOUBLE_EQ(find(atBench2, "30M", 1, "Low")->mean, 30.0);
    // Write Power writes the power table only; the whole set's write writes every table.
    const std::vector<dp::PointFieldStats> tuning = dp::LineStats(store, dp::TableId::RxTuning);
    ASSERT_FALSE(tuning.empty());
    EXPECT_EQ(tuning.front().count, 1u);
    EXPECT_TRUE(dp::LineStats(store, dp::TableId::Power, "no such band").empty());
    EXPECT_TRUE(dp::LineStats(store, dp::TableId::Power, "", "2027-01-01").empty());
}

// The line's history for the searches: medians over the newest alignments of other radios, the
// radio's own records, failed runs, flagged rows and other tables left out.
TEST_P(RecordStoreTest, LineHistoryIsTheMedianOfTheLastAlignmentsOnOtherRadios) {
    dp::RecordStore store(rig.Location());
    int minute = 0;
    auto aligned = [&](const std::string& serial, std::int64_t low, std::int64_t high,
                       const char* outcome = "done", const char* station = "bench-1",
                       const char* highFlag = "") {
        char time[40];
        std::snprintf(time, sizeof time, "2026-12-25T08:%02d:00.000Z", minute++);
        dp::Record record = MakeRecord(serial, "align power", time, station);
        record.outcome = outcome;
        record.rows = {{"Power", "150M", 1, "Low", 1.0, 10, low, 1.0, {1.0}, ""},
                       {"Power", "150M", 1, "High", 25.0, 10, high, 25.0, {25.0}, highFlag},
                       {"Rx Tuning", "150M L", 1, "Adjust", 12.0, 300, 400, 20.0, {20.0}, ""}};
        ASSERT_TRUE(store.Put(record));
    };
    aligned("A-1", 40, 200);
    aligned("A-2", 44, 204);
    aligned("A-3", 42, 202, "done", "bench-1", "unreachable");  // its High says nothing
    aligned("A-4", 90, 250, "link_failed");                     // not finished: left out
    aligned("B-5", 46, 206, "done", "bench-2");
    aligned("ME", 10, 10);  // this radio's own earlier run

    const auto find = [](const std::vector<dp::HistoryValue>& history, const char* field) {
        for (const dp::HistoryValue& value : history)
            if (value.band == "150M" && value.point == 1 && value.field == field) return value;
        return dp::HistoryValue{};
    };
    dp::HistoryQuery query{.table = "Power", .serial = "ME"};
    std::vector<dp::HistoryValue> history = dp::LineHistory(store, query);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(find(history, "Low").alignments, 4u);
    EXPECT_DOUBLE_EQ(find(history, "Low").value, 43.0);  // 40 42 44 46
    EXPECT_EQ(find(history, "High").alignments, 3u);
    EXPECT_DOUBLE_EQ(find(history, "High").value, 204.0);  // 200 204 206

    // The newest N only: B-5, A-3 and A-2.
    query.last = 3;
    history = dp::LineHistory(store, query);
    EXPECT_DOUBLE_EQ(find(history, "Low").value, 44.0);
    // Fewer than `least` alignments hold a value: it is left out (High has two of three here).
    EXPECT_EQ(find(history, "High").alignments, 0u);

    // Narrowed by station and by serial prefix; with too few left, nothing.
    query = {.table = "Power", .serial = "ME", .station = "bench-1"};
    EXPECT_DOUBLE_EQ(find(dp::LineHistory(store, query), "Low").value, 42.0);
    query = {.table = "Power", .serialPrefix = "A-"};
    EXPECT_DOUBLE_EQ(find(dp::LineHistory(store, query), "Low").value, 42.0);
    query = {.table = "Power", .serialPrefix = "B-"};
    EXPECT_TRUE(dp::LineHistory(store, query).empty());
    // Another table of the same records.
    query = {.table = "Rx Tuning", .serial = "ME"};
    history = dp::LineHistory(store, query);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().band, "150M L");
    EXPECT_DOUBLE_EQ(history.front().value, 400.0);
}

TEST_P(RecordStoreTest, FlaggedRowsAreCountedPerRecordFromTheIdGiven) {
    dp::RecordStore store(rig.Location());
    std::vector<std::int64_t> ids;
    for (int flagged : {2, 0, 1}) {
        dp::Record record = MakeRecord("SN-1", "align power", "2026-12-25T08:00:00.000Z");
        for (int point = 1; point <= 3; ++point)
            record.rows.push_back({"Power",
                                   "30M",
                                   point,
                                   "Low",
                                   1.0,
                                   0x40,
                                   0x41,
                                   1.0,
                                   {1.0},
                                   point <= flagged ? "unreachable" : ""});
        ASSERT_TRUE(store.Put(record));
        ids.push_back(record.id);
    }
    EXPECT_EQ(store.FlaggedRows(ids[0]),
              (std::map<std::int64_t, std::int64_t>{{ids[0], 2}, {ids[2], 1}}));
    EXPECT_EQ(store.FlaggedRows(ids[1]), (std::map<std::int64_t, std::int64_t>{{ids[2], 1}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest,
                         ::testing::Values(RecordsBackend::Sqlite, RecordsBackend::Postgresql),
                         dptest::BackendName);

TEST(RecordStoreErrors, AnUnreachableServerIsAnErrorThatNeverShowsThePassword) {
    dptest::TempDir folder;
    const std::string uri =
        "postgresql://line:s%40cret@/records?host=" + (folder / "nothing").string();
    try {
        dp::RecordStore store({RecordsBackend::Postgresql, uri});
        ADD_FAILURE() << "opened a server that is not there";
    } catch (const dp::RecordsError& failure) {
        const std::string text = failure.what();
        EXPECT_EQ(text.find("s%40cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("s@cret"), std::string::npos) << text;
        EXPECT_NE(text.find("postgresql://line:***@/records"), std::string::npos) << text;
    }
}

}  // namespace
