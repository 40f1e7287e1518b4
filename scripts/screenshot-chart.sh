#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/chart-power-450m.png: sets up and builds as scripts/setup.sh does, makes a copy of
# Default.dat whose Power 450M values rise over the band as a real radio's do, with one point's
# Mid 1 left at 0 (outside its range, ringed in the chart), opens it in the real window on the
# offscreen platform and saves the chart window of Power 450M against the default set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$DP_ROOT/build" -j "$DP_JOBS" --target chart-screenshot

work="$(mktemp -d "${TMPDIR:-/tmp}/dp-screenshot.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Power 450M: 41 points of Low, Mid 2, Mid 1, High from image address 0xF5C4; the image starts
# 4096 bytes into a parameter file.
radio="$work/radio.dat"
cp "$DP_ROOT/build/bin/Default.dat" "$radio"
bytes=""
for p in $(seq 0 40); do
    wobble=$(( (p * 7) % 5 - 2 ))
    low=$(( 40 + p / 3 + wobble ))
    mid2=$(( 86 + p / 2 + wobble ))
    mid1=$(( 132 + (p * 2) / 3 + wobble ))
    high=$(( 176 + p + (p >= 30 ? (p - 30) * 2 : 0) ))
    [ "$p" -eq 26 ] && mid1=0
    bytes+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' "$low" "$mid2" "$mid1" "$high")
done
printf "$bytes" | dd of="$radio" bs=1 seek=$((4096 + 0xF5C4)) conv=notrunc status=none

mkdir -p "$DP_ROOT/docs"
QT_QPA_PLATFORM=offscreen "$DP_ROOT/build/tools/chart-screenshot" \
    "$DP_ROOT/docs/chart-power-450m.png" "$radio" Power 450M
echo "Wrote docs/chart-power-450m.png"
