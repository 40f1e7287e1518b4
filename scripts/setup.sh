# Sourced by run.sh and test.sh: installs what is missing on Debian 12 and builds build/.
# Variables: DP_JOBS (parallel build jobs, default: all cores), DP_WERROR (ON: warnings are
# errors; scripts/test.sh sets it).

DP_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DP_JOBS="${DP_JOBS:-$(nproc)}"
DP_PACKAGES=(cmake g++ ninja-build pkg-config qt6-base-dev libgtest-dev libgmock-dev
             libbenchmark-dev xvfb xauth fonts-wqy-microhei qt6-charts-dev qt6-svg-dev
             dpkg-dev file lintian desktop-file-utils man-db nlohmann-json3-dev
             clang-format)
DP_PACKAGES+=(libsoci-dev libboost-dev postgresql)  # records: SOCI (its headers need Boost), a private PostgreSQL server for the tests
DP_PACKAGES+=(libsqlite3-dev libpq-dev)  # records: the headers SOCI's sqlite3 and postgresql backends include

dp_install_packages() {
    local missing=()
    local pkg
    for pkg in "${DP_PACKAGES[@]}"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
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

# dp_build DIR BUILD_TYPE [CMAKE_OPTIONS...]: configure and build everything.
dp_build() {
    dp_configure "$@"
    cmake --build "$DP_ROOT/$1" -j "$DP_JOBS"
}

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
dp_install_packages
dp_build build RelWithDebInfo
