#!/usr/bin/env bash
# Remakes docs/window.png and docs/window-power-page.png from the real main window on the
# offscreen platform: the window as it starts, and the whole window (--full) on its Power page.
# Sets up and builds as scripts/setup.sh does; commit the PNGs it writes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$DP_ROOT/build" -j "$DP_JOBS" --target window-screenshots
mkdir -p "$DP_ROOT/docs"
QT_QPA_PLATFORM=offscreen "$DP_ROOT/build/tools/window-screenshots" \
    "$DP_ROOT/docs/window.png" "$DP_ROOT/docs/window-power-page.png"
echo "Wrote docs/window.png and docs/window-power-page.png"
