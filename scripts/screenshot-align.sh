#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of Align > Power... as a user sees it: radiosim with its test set and a radio whose
# 30M Power differs from Default.dat, the window under xvfb-run, and the dialogs taken from it
# (the read before the run, the run, the question before it stops, the stopped and the finished
# run, Records > History... and the record). Usage: screenshot-align.sh [FOLDER] (default
# build/screenshots). Sets up and builds as scripts/setup.sh does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$DP_ROOT/build" -j "$DP_JOBS" --target align-screenshots radiosim default_dat
out="${1:-$DP_ROOT/build/screenshots}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
bin="$DP_ROOT/build/bin"
cp "$bin/Default.dat" "$work/radio.dat"
printf '\x35\x66\x97\xC8\x33\x63\x93\xC3' |
    dd of="$work/radio.dat" bs=1 seek=$((4096 + 0xF400)) conv=notrunc status=none
"$bin/radiosim" --ignore-stdin --image "$work/radio.dat" --link "$work/radio" --test-set 0 \
    --seed 3 </dev/null >"$work/radiosim.out" 2>&1 &
test_set=""
for _ in $(seq 50); do
    test_set="$(grep -m1 '^tcp://' "$work/radiosim.out" || true)"
    [ -e "$work/radio" ] && [ -n "$test_set" ] && break
    sleep 0.1
done
[ -n "$test_set" ] || { echo "radiosim did not start" >&2; exit 1; }
cat >"$work/plan.json" <<PLAN
{"instruments": {"meter": {"url": "$test_set", "settle_ms": 170}},
 "power": {"targets_w": {"default": {"Low": 1, "Mid 2": 5, "Mid 1": 10, "High": 25}}}}
PLAN
xvfb-run -a -s "-screen 0 1280x1024x24" "$DP_ROOT/build/tools/align-screenshots" \
    "$work/radio" "$work/plan.json" "$out"
