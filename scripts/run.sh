#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up and builds what the demo needs (not the test suites), then runs the demo: the window
# against the virtual radio (scripts/demo.sh).
# Arguments go to debugparam (e.g. --full).
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/demo.sh" "$@"
