#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo: builds the window, the virtual radio and Default.dat (as scripts/setup.sh does, but
# no test suite), starts the virtual radio on a pseudo-terminal at 9600 baud with a copy of
# Default.dat whose Power and Rx Tuning values differ a little, and its simulated test set (power
# meter, signal generator, audio analyzer) on a free loopback port, whose URL goes into
# DEBUGPARAM_TEST_SET; then opens the window, which finds the radio by itself. Closing the window
# (or a signal) switches the generator off and stops the radio.
# DP_SEED picks another radio unit for the test set's model.
# Arguments go to debugparam (e.g. --full for the whole window).
set -euo pipefail

# setup.sh defaults the Qt platform to offscreen for the tests; the window must be seen.
dp_user_platform="${QT_QPA_PLATFORM-}"
# The window, the command line (the generator off at the end), the virtual radio and the
# reference set; the test suites are left unbuilt.
DP_TARGETS="debugparam debugparam-cli radiosim default_dat"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [ -n "$dp_user_platform" ]; then export QT_QPA_PLATFORM="$dp_user_platform"; else unset QT_QPA_PLATFORM; fi

bin="$DP_ROOT/build/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/dp-demo.XXXXXX")"
radiosim_pid=""
window_pid=""
link=""
test_set=""

cleanup() {
    if [ -n "$window_pid" ]; then
        kill -TERM "$window_pid" 2>/dev/null || true
        wait "$window_pid" 2>/dev/null || true
    fi
    # The generator off first, on every way out, as the programs themselves leave it.
    if [ -n "$test_set" ]; then
        "$bin/debugparam-cli" scpi "$test_set" "OUTP OFF" --timeout 1000 >/dev/null 2>&1 || true
    fi
    if [ -n "$radiosim_pid" ]; then
        kill -TERM "$radiosim_pid" 2>/dev/null || true
        wait "$radiosim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# put_bytes FILE IMAGE_ADDRESS HEX...: the image starts 4096 bytes into a parameter file.
put_bytes() {
    local file="$1" address="$2"
    shift 2
    local bytes=""
    for b in "$@"; do bytes+="\\x$b"; done
    printf "$bytes" | dd of="$file" bs=1 seek=$((4096 + address)) conv=notrunc status=none
}

varied="$work/varied.dat"
cp "$bin/Default.dat" "$varied"
put_bytes "$varied" $((0xF400)) 35 66 97 C8   # Power, 30M band, first point: Low..High
put_bytes "$varied" $((0xF404)) 33 63 93 C3   # Power, 30M band, second point
put_bytes "$varied" $((0xF710)) 23 01         # Rx Tuning, first 150M L point: 0x123

# A short link name, so that the Port field shows it whole.
for n in 0 1 2 3 4 5 6 7 8 9; do
    if [ ! -e "/tmp/ttyVR$n" ] && [ ! -L "/tmp/ttyVR$n" ]; then link="/tmp/ttyVR$n"; break; fi
done
[ -n "$link" ] || link="$work/ttyVR"

"$bin/radiosim" --baud 9600 --image "$varied" --link "$link" --ignore-stdin \
    --test-set 0 --seed "${DP_SEED:-1}" > "$work/radiosim.out" 2>&1 &
radiosim_pid=$!
for _ in $(seq 50); do
    test_set="$(grep -m1 '^tcp://' "$work/radiosim.out" || true)"
    [ -L "$link" ] && [ -n "$test_set" ] && break
    kill -0 "$radiosim_pid" 2>/dev/null || { cat "$work/radiosim.out" >&2; exit 1; }
    sleep 0.1
done
[ -L "$link" ] && [ -n "$test_set" ] || { echo "radiosim did not start" >&2; exit 1; }
echo "Virtual radio on $link (9600 baud). Try Program > Read, File > Save As, File > Export,"
echo "Program > Write Power. Files go to $bin/DATA."
echo "Simulated test set at $test_set (DEBUGPARAM_TEST_SET): try"
echo "  debugparam-cli scpi '*IDN?'   debugparam-cli meter --frequency 145"

export DEBUGPARAM_PORTS="$link"
export DEBUGPARAM_TEST_SET="$test_set"
# The window runs in the background and the script waits for it, so that a signal to the
# script reaches its trap at once (bash runs traps only between commands).
if [ -z "${DISPLAY-}" ] && [ -z "${WAYLAND_DISPLAY-}" ] && [ -z "${QT_QPA_PLATFORM-}" ]; then
    echo "No display: running under xvfb-run."
    xvfb-run -a "$bin/debugparam" "$@" &
else
    "$bin/debugparam" "$@" &
fi
window_pid=$!
status=0
wait "$window_pid" || status=$?
window_pid=""
exit "$status"
