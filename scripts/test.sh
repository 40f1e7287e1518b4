#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, then builds and runs every test three times: a normal build (build/), one with
# AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), and the link tests under
# ThreadSanitizer (build-tsan/); the Debian package of the normal build is made and checked
# (scripts/package_test.sh). Every build treats a warning as an error, and every tracked source
# must be formatted as the committed .clang-format says. Any failure fails the script.
set -euo pipefail
export DP_WERROR=ON
unset DP_TARGETS  # every suite, whatever the caller set
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

echo "== clang-format check of the tracked sources"
git -C "$DP_ROOT" ls-files -z -- '*.cpp' '*.h' |
    (cd "$DP_ROOT" && xargs -0 clang-format --dry-run -Werror)

# Half the cores for tests: the process and pseudo-terminal tests keep their time-outs honest.
DP_TEST_JOBS="${DP_TEST_JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}"

dp_ctest() {
    local dir="$1"
    shift
    echo "== ctest in $dir"
    ctest --test-dir "$DP_ROOT/$dir" --output-on-failure -j "$DP_TEST_JOBS" "$@"
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

dp_ctest build
bash "$DP_ROOT/scripts/package_test.sh" "$DP_ROOT/build"

dp_build build-asan Debug -DDP_SANITIZE=ON
dp_ctest build-asan

# Only the link tests, the operations (several radios served at once), the records (several
# threads and processes at once) and the Qt-free cell rules run under ThreadSanitizer: the other suites are
# left unbuilt there, and ctest's placeholders for unbuilt suites are excluded.
dp_configure build-tsan Debug -DDP_TSAN=ON -DDP_WITH_QT=OFF
cmake --build "$DP_ROOT/build-tsan" -j "$DP_JOBS" --target test_link test_ops test_pages_core test_records
dp_ctest build-tsan -E '_NOT_BUILT$' --no-tests=error
