#!/usr/bin/env bash
# The Debian package as a user meets it: built, checked by lintian, installed with
# `apt-get install ./kavro-gauges_….deb`, the installed kavro-host feeding the installed grid
# program on a virtual X server, and removed again. The grid program runs as root here, who may
# write into /usr/bin: its layout must go to root's configuration directory all the same.
# Needs root; CI runs it after ./test.sh, whose build/ it packages.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh

if [ "$(id -u)" -ne 0 ]; then
    echo "error: $0 installs a package: run it as root" >&2
    exit 1
fi
kavro_install_packages lintian
kavro_build build -DKAVRO_WERROR=ON
cmake --build build --target package

version=$(build/src/host/kavro-host --version)
version=${version#kavro-host }
deb="$KAVRO_ROOT/build/kavro-gauges_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no package $deb" >&2; exit 1; }
echo "== $(basename "$deb"): $(dpkg-deb --field "$deb" Depends)"

echo "== lintian"
lintian --fail-on error --info "$deb" || { echo "FAIL: lintian reports errors" >&2; exit 1; }

work=$(mktemp -d /tmp/kavro-package.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    kavro_stop_xvfb
    if dpkg-query -W -f='${Status}' kavro-gauges 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kavro-gauges >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/pidgrid.log" ]; then
        echo "-- the grid program's output:" >&2
        cat "$work/pidgrid.log" >&2
    fi
    exit 1
}

echo "== apt-get install ./$(basename "$deb")"
install_package() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
}
# A package list older than the dependencies' versions is renewed once.
install_package || { apt-get update -qq && install_package; } || fail "apt-get install"
for program in kavro-host KavroGauges_Plon_Pidgrid KavroGauges_Plon_Visual; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not in /usr/bin"
done

# The grid program as root's desktop would start it, on an X server with a window manager that
# closes its main window as the close box does.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
kavro_start_xvfb
kavro_start_openbox "$work/openbox.log" ||
    fail "the window manager did not start: $(cat "$work/openbox.log")"
pids+=("$KAVRO_WM_PID")

KavroGauges_Plon_Pidgrid >"$work/pidgrid.log" 2>&1 &
grid=$!
pids+=("$grid")
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/kavrogauges/pidgrid.sock" ] && break
    kill -0 "$grid" 2>/dev/null || fail "the grid program ended at start: $(cat "$work/pidgrid.log")"
    sleep 0.1
done

send() {
    kavro-host send --to pidgrid --timeout 10000 "$@"
}
answer=$(send init '2;%RPM%;"Engine Speed";1;%MPH%;"Vehicle Speed";2;') || fail "INIT not answered"
[ "$answer" = 1 ] || fail "INIT answered $answer"
echo "PASS: INIT answered 1"
answer=$(send data '%RPM%,2500;%MPH%,55.5;') || fail "DATA not answered"
[ "$answer" = 1 ] || fail "DATA answered $answer"
echo "PASS: DATA answered 1"

main=''
for _ in $(seq 50); do
    main=$(xdotool search --onlyvisible --pid "$grid" --name '^Kavro Gauges$' 2>/dev/null | head -n 1) || true
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || fail "no main window"
wmctrl -i -c "$main"
status=0
timeout 20 tail --pid="$grid" -f /dev/null || fail "the grid program did not end when closed"
wait "$grid" || status=$?
[ "$status" -eq 0 ] || fail "the grid program ended with $status"
[ ! -e /usr/bin/kavrogauges_plon_pidgrid.ini ] || fail "the layout was written into /usr/bin"
[ -f "$XDG_CONFIG_HOME/KavroGauges_Plon_Pidgrid/kavrogauges_plon_pidgrid.ini" ] ||
    fail "no layout in root's configuration directory"
echo "PASS: the layout went to root's configuration directory, not /usr/bin"

echo "== apt-get purge kavro-gauges"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kavro-gauges >/dev/null || fail "apt-get purge"
[ ! -e /usr/bin/kavro-host ] || fail "kavro-host is still there"
echo "PASS: installed, answered and removed"
