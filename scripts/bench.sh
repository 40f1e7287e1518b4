#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up and builds as scripts/setup.sh does, adds the benchmarks (-DDP_BENCH=ON) to build/,
# prints the radio link figures measured against radiosim on pseudo-terminals, then the window's
# start-up and memory figures on the offscreen platform, then the chart window's opening and its
# redraw after a page commit, then a meter reading through the instrument layer against a bare
# socket and the simulated test set's reply time, then the power alignment on radiosim's test
# set (DP_ALIGN_SEEDS, default 1,2; each seed aligns the whole Power table in about three
# minutes), then the receiver alignment (Rx Tuning, SQL and RSSI; about 75 s per seed), then the
# modulation and receiver audio alignment (Tx Mod, Tone Mod, Signal Mod, Rx Test; DP_MOD_SEEDS,
# default 1; a few minutes per seed with the plan's own settling times), then the
# radios of one lot with and without the line's history (DP_LOT_RADIOS, default 6) and a whole
# radio with the plan to start from (about 20 minutes together), then a
# record's cost to a command and `records stats` over 10,000 records, on SQLite and on a private
# PostgreSQL server.
# Arguments go to bench_link (--exchanges N, --search-seconds N, --trace-pairs N, --radio-pairs N); DP_WINDOW_RUNS sets how many
# window processes each window figure is the median of (default 5). Takes about a quarter of an hour,
# most of it the alignments and the station run (DP_STATION_SEEDS, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

dp_configure build RelWithDebInfo -DDP_BENCH=ON
cmake --build "$DP_ROOT/build" -j "$DP_JOBS" --target bench_link bench_window bench_chart bench_instr \
    bench_align bench_align_receiver bench_align_modulation bench_align_lot bench_station \
    bench_records debugparam-cli
# All run even when one reports a failed measurement; the script then fails.
status=0
"$DP_ROOT/build/bin/bench_link" "$@" || status=$?
"$DP_ROOT/build/bin/bench_window" --runs "${DP_WINDOW_RUNS:-5}" || status=$?
"$DP_ROOT/build/bin/bench_chart" || status=$?
"$DP_ROOT/build/bin/bench_instr" || status=$?
"$DP_ROOT/build/bin/bench_align" --seeds "${DP_ALIGN_SEEDS:-1,2}" || status=$?
"$DP_ROOT/build/bin/bench_align_receiver" --seeds "${DP_ALIGN_SEEDS:-1,2}" || status=$?
"$DP_ROOT/build/bin/bench_align_modulation" --seeds "${DP_MOD_SEEDS:-1}" || status=$?
"$DP_ROOT/build/bin/bench_align_lot" --radios "${DP_LOT_RADIOS:-6}" || status=$?
"$DP_ROOT/build/bin/bench_station" --seeds "${DP_STATION_SEEDS:-1}" || status=$?
"$DP_ROOT/build/bin/bench_records" || status=$?
exit "$status"
