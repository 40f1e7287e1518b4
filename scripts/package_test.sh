#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package in a build folder (default build/) and checks it as an installation
# sees it: the file list against dist/package-contents.txt, the same bytes from a second cpack
# run, lintian (no errors), the desktop entry, manual pages, AppStream metainfo and the
# parameter-file type as the desktop looks it up, then the programs run from an unpacked copy. The window runs there on the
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

echo "== the same bytes from a second run"
# The second run stages every file anew, a second or more later: no time of packing may leak in.
cp "$deb" "$work/first.deb"
sleep 1.1
(cd "$BUILD" && cpack -G DEB >/dev/null)
cmp "$work/first.deb" "$deb" || fail "two cpack runs of one build made different packages"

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

for page in "$root"/usr/share/man/man1/*.1.gz; do
    # Style remarks (long source lines) aside: a date or macro mandoc cannot parse is a warning.
    lint="$(mandoc -T lint -W warning "$page" 2>&1)" || fail "mandoc: $lint"
    [ -z "$lint" ] || fail "mandoc: $lint"
done

echo "== icons"
# Each size is a picture of its own size, rendered from the installed drawing.
xmllint --noout "$root/usr/share/icons/hicolor/scalable/apps/debugparam.svg"
for icon in "$root"/usr/share/icons/hicolor/*x*/apps/debugparam.png; do
    size="$(basename "$(dirname "$(dirname "$icon")")")"
    file -b "$icon" | grep -q "PNG image data, ${size/x/ x }," || fail "$icon is not $size"
done

echo "== AppStream metainfo"
appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml

echo "== parameter-file type"
# The desktop's own look-up (GLib's, as file managers use it) over the system's types and ours.
mime_xml="$root/usr/share/mime/packages/debugparam.xml"
xmllint --noout "$mime_xml"
mime_root="$work/mime-root"
mkdir -p "$mime_root/mime/packages" "$work/no-user-data"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime_xml" "$mime_root/mime/packages/"
mime_errors="$(XDG_DATA_DIRS="$mime_root" update-mime-database "$mime_root/mime" 2>&1)"
[ -z "$mime_errors" ] || fail "update-mime-database: $mime_errors"
content_type() {
    XDG_DATA_HOME="$work/no-user-data" XDG_DATA_DIRS="$mime_root" \
        gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
grep -q '^MimeType=application/x-debugparam-parameters;$' \
    "$root/usr/share/applications/debugparam.desktop" || fail "the desktop entry names no type"
grep -q '^Exec=debugparam %f$' "$root/usr/share/applications/debugparam.desktop" ||
    fail "the desktop entry does not pass the file"
# By its signature under any name (a backup copied off, a mail attachment), by *.dat without it.
mkdir -p "$work/files"
cp "$root/usr/share/debugparam/Default.dat" "$work/files/radio-from-mail"
head -c 69632 /dev/zero >"$work/files/zeros.dat"
head -c 69632 /dev/zero >"$work/files/zeros.bin"
for expected in "Default.dat application/x-debugparam-parameters" \
                "radio-from-mail application/x-debugparam-parameters" \
                "zeros.dat application/x-debugparam-parameters" \
                "zeros.bin application/octet-stream"; do
    set -- $expected
    file="$work/files/$1"
    [ "$1" = Default.dat ] && file="$root/usr/share/debugparam/Default.dat"
    said="$(content_type "$file")"
    [ "$said" = "$2" ] || fail "$1 is $said, not $2"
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

echo "== a double-click on a parameter file"
# A file as the programs save it, under a name that says nothing: found by its first bytes.
clicked="$work/files/saved-by-debugparam-cli"
cp "$work/validated.dat" "$clicked"
said="$(content_type "$clicked")"
[ "$said" = application/x-debugparam-parameters ] || fail "a saved parameter file is $said"
# The desktop's launcher (GLib's, as file managers use it) finds the entry by the file's type
# and starts the installed window with the file's path.
mkdir -p "$mime_root/applications" "$work/home2"
cp "$root/usr/share/applications/debugparam.desktop" "$mime_root/applications/"
update-desktop-database "$mime_root/applications"
(cd "$work/home2" && env HOME="$work/home2" XDG_DATA_HOME="$work/home2/data" \
    XDG_CONFIG_HOME="$work/home2/config" XDG_CONFIG_DIRS="$work/no-user-data" \
    XDG_DATA_DIRS="$mime_root" XDG_RUNTIME_DIR="$work/runtime" PATH="$root/usr/bin:$PATH" \
    DEBUGPARAM_PORTS="$work/radio" gio open "$clicked") || fail "gio open did not start a program"
launched=""
for _ in $(seq 100); do
    for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$root/usr/bin/debugparam" ] || continue
        launched="$(basename "$(dirname "$exe")")"
    done
    [ -n "$launched" ] && break
    sleep 0.1
done
[ -n "$launched" ] || fail "a double-click on a parameter file started no window"
window_pid="$launched"
said="$(tr '\0' ' ' <"/proc/$launched/cmdline")"
kill -TERM "$launched"
for _ in $(seq 100); do kill -0 "$launched" 2>/dev/null || break; sleep 0.1; done
window_pid=""
[ "$said" = "debugparam $clicked " ] || fail "the double-click started \"$said\""
echo "package check passed"
