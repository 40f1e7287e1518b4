// SPDX-License-Identifier: GPL-3.0-or-later
// Records figures: what a record costs a radio command (the recorder made as a command run makes
// it, the database opened, the record stored with its sets) on SQLite and on a local PostgreSQL
// server, and `records stats` over 10,000 records of written sets, each radio's its own. Goals:
// a record within 20 ms on SQLite and 50 ms on the local server, the statistics within 1 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "data/Buffers.h"
#include "data/TableMap.h"
#include "records/LineStats.h"
#include "records/RecordStore.h"
#include "records/Recorder.h"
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

}  // namespace

BENCHMARK_MAIN();
