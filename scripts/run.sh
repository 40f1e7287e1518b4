#!/usr/bin/env bash
# Sets up and builds, then shows what the generated reference set holds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
"$DP_ROOT/build/bin/debugparam-cli" info "$DP_ROOT/build/bin/Default.dat"
