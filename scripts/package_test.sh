#!/usr/bin/env bash
# Builds the Debian package in a build folder (default build/) and checks it as an installation
# sees it: the file list against dist/package-contents.txt, lintian (no errors), the desktop entry
# and manual pages, then the programs run from an unpacked copy. The window runs there on the
# offscreen platform against radiosim and must write DATA and Program.ini under the XDG folders
# it is given, and nothing anywhere else.
set -euo pipefail
DP_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$DP_ROOT/build}"
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
sim_pid=""
window_pid=""
cleanup() {
    [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "package check: $*" >&2
    exit 1
}

echo "== package"
rm -f "$BUILD"/debugparam_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb="$(ls "$BUILD"/debugparam_*.deb)"
echo "$deb"

echo "== contents"
diff -u <(grep -v '^#' "$DP_ROOT/dist/package-contents.txt") \
    <(dpkg-deb -c "$deb" | awk '{print $6}' | sort) ||
    fail "the package's files differ from dist/package-contents.txt"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no shared-library dependencies"

echo "== lintian"
lintian --fail-on error --allow-root "$deb"

root="$work/root"
dpkg-deb -x "$deb" "$root"

echo "== desktop entry and manual pages"
desktop-file-validate "$root/usr/share/applications/debugparam.desktop"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

echo "== programs from the unpacked package"
version="$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$DP_ROOT/CMakeLists.txt")"
for program in debugparam debugparam-cli radiosim; do
    said="$("$root/usr/bin/$program" --version)"
    [ "$said" = "$program $version" ] || fail "$program --version said \"$said\""
done

home="$work/home"
cwd="$work/cwd"
mkdir -p "$home" "$cwd"
user_env=(HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
          XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime")
mkdir -p -m 700 "$work/runtime"

# The command-line tool finds the installed Default.dat.
(cd "$cwd" && env "${user_env[@]}" "$root/usr/bin/debugparam-cli" info \
    "$root/usr/share/debugparam/Default.dat" >/dev/null)
(cd "$cwd" && env "${user_env[@]}" "$root/usr/bin/debugparam-cli" validate \
    "$root/usr/share/debugparam/Default.dat" --out "$work/validated.dat" >/dev/null)
cmp -s "$work/validated.dat" "$root/usr/share/debugparam/Default.dat" ||
    fail "debugparam-cli validate did not use the installed Default.dat"

find "$root" | sort >"$work/root-before"
"$root/usr/bin/radiosim" --ignore-stdin --link "$work/radio" --trace "$work/radio.trace" \
    >"$work/radio.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/radio" ] && break; sleep 0.1; done
[ -e "$work/radio" ] || fail "radiosim did not start"

(cd "$cwd" && exec env "${user_env[@]}" DEBUGPARAM_PORTS="$work/radio" \
    "$root/usr/bin/debugparam") &
window_pid=$!
# The port search has found the radio once it has answered a probe; then the window is closed
# as a logout closes it.
for _ in $(seq 300); do [ -s "$work/radio.trace" ] && break; sleep 0.1; done
[ -s "$work/radio.trace" ] || fail "the window did not probe the radio"
sleep 1
kill -TERM "$window_pid"
wait "$window_pid" || fail "the window ended with status $?"
window_pid=""

[ -d "$home/data/debugparam/DATA" ] || fail "no DATA folder under XDG_DATA_HOME"
tr -d '\r' <"$home/config/debugparam/Program.ini" | grep -qx "COM=$work/radio" ||
    fail "Program.ini under XDG_CONFIG_HOME does not name the port"
diff -u <(printf '%s\n' config config/debugparam config/debugparam/Program.ini \
              data data/debugparam data/debugparam/DATA) \
    <(cd "$home" && find . -mindepth 1 | sed 's|^\./||' | sort) ||
    fail "the window wrote more than DATA and Program.ini in the home folder"
diff -u "$work/root-before" <(find "$root" | sort) || fail "the window wrote into its install"
[ -z "$(ls -A "$cwd")" ] || fail "the window wrote into its working folder"
echo "package check passed"
