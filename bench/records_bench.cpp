// SPDX-License-Identifier: GPL-3.0-or-later
// Records figures: what a record costs a radio command (the recorder made as a command run makes
// it, the database opened, the record stored with its sets) on SQLite and on a local PostgreSQL
// server, and with its summary sent to a local MQTT broker (and to one that is away); `records
// stats` over 10,000 records of written sets, each radio's its own; `records yield` and `records
// capability` over 10,000 station runs of 200 verify rows each. Goals: a record within 20 ms on
// SQLite and 50 ms on the local server, the statistics, yield and capability within 1 s.
#include <benchmark/benchmark.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "data/Buffers.h"
#include "data/TableMap.h"
#include "records/LineCapability.h"
#include "records/LineStats.h"
#include "records/LineYield.h"
#include "records/RecordStore.h"
#include "records/Recorder.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::size_t kWindow = dp::kWindowEnd - dp::kWindowStart;
constexpr int kStatsRecords = 10000;

// One private server for every PostgreSQL figure of the run.
dptest::PostgresServer& Server() {
    static dptest::PostgresServer server;
    static bool made = server.Running() && server.CreateDatabase("bench");
    if (!made) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", server.Error().c_str());
        std::exit(2);
    }
    return server;
}

dp::RecordsSettings Settings(dp::RecordsBackend backend, const dptest::TempDir& folder) {
    dp::RecordsSettings settings;
    settings.primary = backend == dp::RecordsBackend::Sqlite
                           ? dp::RecordsLocation{backend, (folder / "records.sqlite").string()}
                           : dp::RecordsLocation{backend, Server().Uri("bench")};
    settings.outbox = folder / "outbox.sqlite";
    settings.station = "bench-1";
    settings.operatorName = "bench";
    return settings;
}

// A radio's calibration window: mostly like every other, a few values its own.
dp::WindowBytes RadioWindow(std::mt19937& random) {
    dp::WindowBytes window(kWindow, 0x40);
    std::uniform_int_distribution<int> byte(0x30, 0x50);
    for (std::size_t i = 0; i < 320; ++i) window[i] = static_cast<std::uint8_t>(byte(random));
    return window;
}

// A read's record, from a recorder made fresh as each command run makes one.
void RecordCost(benchmark::State& state, dp::RecordsBackend backend) {
    dptest::TempDir folder("dp-bench-records");
    const dp::RecordsSettings settings = Settings(backend, folder);
    { dp::RecordStore schema(settings.primary); }  // the first run's migration is not a command's
    std::mt19937 random(7);
    for (auto _ : state) {
        state.PauseTiming();
        const dp::WindowBytes window = RadioWindow(random);
        state.ResumeTiming();
        dp::Recorder recorder(settings);
        dp::Record record = recorder.NewRecord("read", "/dev/ttyUSB0", "SN-1", "bench");
        record.outcome = dp::kOutcomeDone;
        record.before = record.after = window;
        const dp::StoreOutcome stored = recorder.Store(record);
        if (!stored.stored) state.SkipWithError(stored.error.c_str());
    }
}

void BM_RecordCostSqlite(benchmark::State& state) { RecordCost(state, dp::RecordsBackend::Sqlite); }
void BM_RecordCostPostgresql(benchmark::State& state) {
    RecordCost(state, dp::RecordsBackend::Postgresql);
}
BENCHMARK(BM_RecordCostSqlite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecordCostPostgresql)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// `records stats --table Power` over 10,000 write-power records, each radio's set its own and
// a fifth of them with flagged alignment rows.
void LineStatsOverTenThousand(benchmark::State& state, dp::RecordsBackend backend) {
    dptest::TempDir folder("dp-bench-stats");
    dp::RecordsSettings settings = Settings(backend, folder);
    if (backend == dp::RecordsBackend::Postgresql) {
        // A database of its own: the record-cost figure's records are not counted in.
        static int made = 0;
        const std::string name = "stats" + std::to_string(++made);
        Server().CreateDatabase(name);
        settings.primary.target = Server().Uri(name);
    }
    dp::RecordStore store(settings.primary);
    std::mt19937 random(11);
    for (int i = 0; i < kStatsRecords; ++i) {
        dp::Record record;
        record.uid = dp::NewRecordUid();
        record.timeUtc = dp::UtcNow();
        record.station = "bench-" + std::to_string(i % 6);
        record.serial = "SN-" + std::to_string(i);
        record.command = "write-power";
        record.outcome = dp::kOutcomeDone;
        record.after = RadioWindow(random);
        if (i % 5 == 0)
            record.rows = {{"Power", "30M", 1, "Low", 10.0, 0x40, 0x42, 10.1, {10.1}, "at limit"}};
        store.Put(record);
    }
    std::size_t points = 0;
    for (auto _ : state) {
        const std::vector<dp::PointFieldStats> stats = dp::LineStats(store, dp::TableId::Power);
        points = stats.size();
        benchmark::DoNotOptimize(stats.data());
    }
    state.counters["records"] = kStatsRecords;
    state.counters["points_fields"] = static_cast<double>(points);
}

void BM_RecordsStatsSqlite(benchmark::State& state) {
    LineStatsOverTenThousand(state, dp::RecordsBackend::Sqlite);
}
void BM_RecordsStatsPostgresql(benchmark::State& state) {
    LineStatsOverTenThousand(state, dp::RecordsBackend::Postgresql);
}
BENCHMARK(BM_RecordsStatsSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecordsStatsPostgresql)->Unit(benchmark::kMillisecond)->Iterations(5);

// A station run's record of 200 verify rows on SQLite: without a broker, with its summary sent
// to a local broker, or kept in the outbox when the broker is away (its port refuses at once).
enum class Broker { None, There, Away };

void StationRecordCost(benchmark::State& state, Broker mode) {
    static dptest::MqttBroker broker;
    if (!broker.Running()) {
        state.SkipWithError(broker.Error().c_str());
        return;
    }
    dptest::TempDir folder("dp-bench-mqtt");
    dp::RecordsSettings settings = Settings(dp::RecordsBackend::Sqlite, folder);
    dp::BrokerLocation location;
    dp::ParseBrokerLocation(broker.Uri("bench"), location);
    if (mode == Broker::Away) location.port = dptest::MqttBroker().Port();  // started, stopped
    if (mode != Broker::None) settings.broker = location;
    { dp::RecordStore schema(settings.primary); }
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 0.3);
    std::size_t published = 0;
    for (auto _ : state) {
        dp::Recorder recorder(settings);
        dp::Record record = recorder.NewRecord(dp::kStationCommand, "/dev/ttyUSB0", "SN-1", "b");
        record.outcome = dp::kOutcomeDone;
        record.verdict = dp::kVerdictPass;
        for (int i = 0; i < 200; ++i) {
            dp::ResultRow row;
            row.table = "Power";
            row.band = "450M";
            row.point = i + 1;
            row.field = "High";
            row.measured = 37.0 + noise(random);
            row.unit = "dBm";
            row.minimum = 36.0;
            row.maximum = 38.5;
            row.pass = true;
            row.phase = dp::kPhaseVerify;
            record.rows.push_back(row);
        }
        const dp::StoreOutcome stored = recorder.Store(record);
        if (!stored.stored) state.SkipWithError(stored.error.c_str());
        published += stored.published ? 1 : 0;
        // Kept from growing: a broker that is away leaves every summary waiting, and each
        // record would try them all again.
        state.PauseTiming();
        if (mode == Broker::Away) {
            dp::RecordStore outbox({dp::RecordsBackend::Sqlite, settings.outbox.string()});
            for (const dp::BrokerMessage& waiting : outbox.QueuedMessages())
                outbox.RemoveMessage(waiting.uid);
        }
        state.ResumeTiming();
    }
    state.counters["published"] = static_cast<double>(published);
}

void BM_StationRecordCost(benchmark::State& state) { StationRecordCost(state, Broker::None); }
void BM_StationRecordCostMqtt(benchmark::State& state) { StationRecordCost(state, Broker::There); }
void BM_StationRecordCostMqttAway(benchmark::State& state) {
    StationRecordCost(state, Broker::Away);
}
BENCHMARK(BM_StationRecordCost)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StationRecordCostMqtt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StationRecordCostMqttAway)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 10,000 station runs over ten days at six stations, every fifth a retest of the radio before
// it (which failed), each with 200 verify rows: Power's 7 bands x 4 points x 4 fields and 88
// more. Loaded in two statements rather than 10,000 Puts; the figures read what Put writes.
constexpr int kStationRuns = 10000;
constexpr int kVerifyRows = 200;

std::unique_ptr<soci::session> Connect(const dp::RecordsLocation& location) {
    if (location.backend == dp::RecordsBackend::Sqlite)
        return std::make_unique<soci::session>(soci::sqlite3, "db=\"" + location.target + "\"");
    return std::make_unique<soci::session>(soci::postgresql, location.target);
}

dp::RecordsLocation StationLine(dp::RecordsBackend backend, const dptest::TempDir& folder) {
    dp::RecordsLocation location = Settings(backend, folder).primary;
    if (backend == dp::RecordsBackend::Postgresql) {
        static int made = 0;
        const std::string name = "line" + std::to_string(++made);
        Server().CreateDatabase(name);
        location.target = Server().Uri(name);
    }
    { dp::RecordStore schema(location); }
    const std::unique_ptr<soci::session> sql = Connect(location);
    *sql << "BEGIN";
    for (int n = 0; n < kStationRuns; ++n) {
        const int serial = n - (n + 1) / 5;
        const bool retested = n % 5 == 3;
        char time[40];
        std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02d.000Z", 1 + n / 1000,
                      8 + n % 1000 / 120, n % 120 / 2, n % 2 * 30);
        const std::string timeText = time;
        const std::string uid = "bench-" + std::to_string(n);
        const std::string station = "st-" + std::to_string(n % 6);
        const std::string serialText = "SN-" + std::to_string(serial);
        const std::string verdict = retested || n % 37 == 0 ? "FAIL" : "PASS";
        *sql << "INSERT INTO records (uid, time_utc, station, operator, program_version, port, "
                "serial, command, outcome, error, file, verdict) VALUES (:u, :t, :s, 'op', 'b', "
                "'p', :n, 'station', 'done', '', '', :v)",
            soci::use(uid), soci::use(timeText), soci::use(station), soci::use(serialText),
            soci::use(verdict);
    }
    *sql << "CREATE TABLE bench_points (seq INTEGER, table_name TEXT, band TEXT, point INTEGER, "
            "field TEXT)";
    const char* bands[] = {"30M", "50M", "66M", "150M", "250M", "350M", "450M"};
    const char* fields[] = {"Low", "Mid 2", "Mid 1", "High"};
    for (int seq = 0; seq < kVerifyRows; ++seq) {
        const bool power = seq < 112;
        const std::string table = power ? "Power" : "Rx Tuning";
        const std::string band = power ? bands[seq / 16] : bands[(seq - 112) / 13 % 7];
        const int point = power ? seq / 4 % 4 + 1 : (seq - 112) % 13 + 1;
        const std::string field = power ? fields[seq % 4] : "SINAD";
        *sql << "INSERT INTO bench_points VALUES (:q, :t, :b, :p, :f)", soci::use(seq),
            soci::use(table), soci::use(band), soci::use(point), soci::use(field);
    }
    // A value that wanders with the record and the point, around 37 dBm or 14 dB.
    *sql << "INSERT INTO result_rows (record_id, seq, table_name, band, point, field, measured, "
            "readings, flag, unit, minimum, maximum, pass, phase) SELECT r.id, p.seq + 1, "
            "p.table_name, p.band, p.point, p.field, CASE WHEN p.table_name = 'Power' THEN 37.0 "
            "ELSE 14.0 END + ((r.id * 7919 + p.seq * 104729) % 1000) / 1000.0 - 0.5, '', '', "
            "CASE WHEN p.table_name = 'Power' THEN 'dBm' ELSE 'dB' END, 36.0, CASE WHEN "
            "p.table_name = 'Power' THEN 38.5 ELSE NULL END, 1, 'verify' "
            "FROM records r CROSS JOIN bench_points p";
    *sql << "DROP TABLE bench_points";
    *sql << "COMMIT";
    if (backend == dp::RecordsBackend::Postgresql) *sql << "ANALYZE";
    return location;
}

void LineFigures(benchmark::State& state, dp::RecordsBackend backend, bool capability) {
    dptest::TempDir folder("dp-bench-line");
    const dp::RecordsLocation location = StationLine(backend, folder);
    dp::RecordStore store(location);
    const dp::LimitsLookup limits = [](const std::string& table, const std::string&,
                                       const std::string&) {
        return table == "Power" ? dp::CharacteristicLimits{36.0, 38.5}
                                : dp::CharacteristicLimits{12.0, std::nullopt};
    };
    std::size_t groups = 0;
    for (auto _ : state) {
        if (capability) {
            const std::vector<dp::CapabilityFigures> figures =
                dp::LineCapability(store, {}, "", "", limits);
            groups = figures.size();
        } else {
            groups = dp::ComputeYield(store.StationRuns({}), dp::YieldGrouping::Day).size();
        }
    }
    state.counters["station_runs"] = kStationRuns;
    state.counters["rows"] = kStationRuns * kVerifyRows;
    state.counters[capability ? "characteristics" : "days"] = static_cast<double>(groups);
}

void BM_RecordsYieldSqlite(benchmark::State& state) {
    LineFigures(state, dp::RecordsBackend::Sqlite, false);
}
void BM_RecordsYieldPostgresql(benchmark::State& state) {
    LineFigures(state, dp::RecordsBackend::Postgresql, false);
}
void BM_RecordsCapabilitySqlite(benchmark::State& state) {
    LineFigures(state, dp::RecordsBackend::Sqlite, true);
}
void BM_RecordsCapabilityPostgresql(benchmark::State& state) {
    LineFigures(state, dp::RecordsBackend::Postgresql, true);
}
BENCHMARK(BM_RecordsYieldSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecordsYieldPostgresql)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecordsCapabilitySqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordsCapabilityPostgresql)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
