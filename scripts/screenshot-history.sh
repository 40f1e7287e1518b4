#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/records-history.png: debugparam-cli reads and writes two radiosim radios with their
# serials into a fresh records file, then Records > History... is drawn over it on the offscreen
# platform. Sets up and builds as scripts/setup.sh does; commit the PNG it writes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$DP_ROOT/build" -j "$DP_JOBS" --target history-screenshot debugparam-cli radiosim
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
bin="$DP_ROOT/build/bin"
export DEBUGPARAM_RECORDS="sqlite:$work/records.sqlite" DEBUGPARAM_STATION=bench-3
for radio in a b; do
    "$bin/radiosim" --ignore-stdin --link "$work/$radio" </dev/null >/dev/null &
done
for _ in $(seq 50); do [ -e "$work/a" ] && [ -e "$work/b" ] && break; sleep 0.1; done
cli() { "$bin/debugparam-cli" "$@" --backup-dir "$work/backups" >/dev/null 2>&1; }
cli read --port "$work/a" --out "$work/a.dat" --serial FM7-000412
cli write-power "$work/a.dat" --port "$work/a" --serial FM7-000412
cli read --port "$work/b" --out "$work/b.dat" --serial FM7-000413
cli write-power "$work/b.dat" --port "$work/b" --serial FM7-000413
cli read --port "$work/missing" --out "$work/c.dat" --serial FM7-000414 || true
mkdir -p "$DP_ROOT/docs"
QT_QPA_PLATFORM=offscreen "$DP_ROOT/build/tools/history-screenshot" "$work/records.sqlite" \
    "$DP_ROOT/docs/records-history.png"
echo "Wrote docs/records-history.png"
