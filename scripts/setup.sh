# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by run.sh and test.sh: installs what is missing on Debian 12 and builds build/.
# Variables: DP_JOBS (parallel build jobs, default: all cores), DP_WERROR (ON: warnings are
# errors; scripts/test.sh sets it), DP_TARGETS (only these targets, e.g. "debugparam radiosim";
# default: everything).

DP_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DP_JOBS="${DP_JOBS:-$(nproc)}"
DP_PACKAGES=(cmake g++ ninja-build pkg-config qt6-base-dev libgtest-dev libgmock-dev
             libbenchmark-dev xvfb xauth fonts-wqy-microhei qt6-charts-dev qt6-svg-dev
             dpkg-dev file lintian desktop-file-utils man-db nlohmann-json3-dev
             clang-format)
DP_PACKAGES+=(fonts-noto-cjk)  # the header tests' second font set: CJK fallback glyphs with taller lines
DP_PACKAGES+=(qt6-qpa-plugins)  # the window's platform plugins (xcb, offscreen); the package depends on it
DP_PACKAGES+=(appstream)  # appstreamcli: the package test validates the metainfo
DP_PACKAGES+=(mandoc)  # mandoc -T lint: the package test checks the manual pages
DP_PACKAGES+=(shared-mime-info)  # update-mime-database: the package test builds a type database
DP_PACKAGES+=(libglib2.0-bin)  # gio: the package test asks the desktop's type look-up
DP_PACKAGES+=(libxml2-utils)  # xmllint: the package test reads the type file as XML
DP_PACKAGES+=(liblxi-dev libtirpc-dev)  # VXI-11 bench instruments (instr/); liblxi needs tirpc's XDR
DP_PACKAGES+=(poppler-utils)  # pdftotext: the station tests read the PDF report's text back
DP_PACKAGES+=(libsoci-dev libboost-dev postgresql)  # records: SOCI (its headers need Boost), a private PostgreSQL server for the tests
DP_PACKAGES+=(libsqlite3-dev libpq-dev)  # records: the headers SOCI's sqlite3 and postgresql backends include
DP_PACKAGES+=(libmosquitto-dev mosquitto)  # records: the MQTT client of the factory's broker, and a private broker for the tests

dp_install_packages() {
    local missing=()
    local pkg
    for pkg in "${DP_PACKAGES[@]}"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Installing needs root: run this as root, or install and set up sudo." >&2
            return 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        "${missing[@]}"
}

# dp_configure DIR BUILD_TYPE [CMAKE_OPTIONS...]
dp_configure() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$DP_ROOT" -B "$DP_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DDP_WERROR="${DP_WERROR:-OFF}" "$@"
}

# dp_build DIR BUILD_TYPE [CMAKE_OPTIONS...]: configure and build everything, or only the
# targets in DP_TARGETS (the demo and the screenshots need no test suite).
dp_build() {
    dp_configure "$@"
    local targets=()
    [ -z "${DP_TARGETS-}" ] || read -r -a targets <<<"--target $DP_TARGETS"
    cmake --build "$DP_ROOT/$1" -j "$DP_JOBS" "${targets[@]}"
}

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
dp_install_packages
dp_build build RelWithDebInfo
