#!/usr/bin/env bash
# Sets up and builds as scripts/setup.sh does, adds the benchmarks (-DDP_BENCH=ON) to build/,
# and prints the radio link figures measured against radiosim on pseudo-terminals.
# Arguments go to bench_link (--exchanges N, --search-seconds N). Takes about half a minute.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

dp_configure build RelWithDebInfo -DDP_BENCH=ON
cmake --build "$DP_ROOT/build" -j "$DP_JOBS" --target bench_link
"$DP_ROOT/build/bin/bench_link" "$@"
