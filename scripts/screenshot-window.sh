#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/window.png and docs/window-power-page.png from the real main window as it shows
# under X11 (xvfb-run, the xcb platform): the window as it starts, and the whole window (--full)
# on its Power page, each at the size the display gave it. The fonts are those of a machine set
# up by scripts/setup.sh: a CJK family installed besides (fonts-noto-cjk) is hidden, so that the
# pictures do not depend on this machine's extras. Builds only the screenshot tool (and what it
# needs) after setting up as scripts/setup.sh does; commit the PNGs it writes.
set -euo pipefail
DP_TARGETS="window-screenshots"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/dp-screenshot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cat >"$work/fonts.conf" <<'CONF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><glob>/usr/share/fonts/opentype/noto/Noto*CJK*</glob></rejectfont></selectfont>
</fontconfig>
CONF

mkdir -p "$DP_ROOT/docs"
FONTCONFIG_FILE="$work/fonts.conf" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1600x1200x24" "$DP_ROOT/build/tools/window-screenshots" \
    "$DP_ROOT/docs/window.png" "$DP_ROOT/docs/window-power-page.png"
echo "Wrote docs/window.png and docs/window-power-page.png"
