#!/usr/bin/env bash
# Installs what is missing, builds, and benchmarks both display programs as the host feels them
# (docs/performance.md): round trips against an echo floor, packet rate, CPU, memory, start-up,
# and the dashboard's full paint. Fails when a program does not answer or answers wrongly.
#   ./bench/run.sh            the full run: 20,000 round trips per size, 100,000 DATA packets
#   ./bench/run.sh --quick    a first look: 5,000 round trips per size, 20,000 DATA packets
# KAVRO_BENCH_BUILD names the build folder (build-bench); KAVRO_BENCH_DISPLAY=NN runs the
# private X server as display :NN instead of the first free one from :90.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh

packets=20000
total=100000
launches=5
repetitions=1000
case "${1:-}" in
    "") ;;
    --quick) packets=5000 total=20000 launches=2 repetitions=200 ;;
    *) echo "usage: bench/run.sh [--quick]" >&2; exit 2 ;;
esac

build=${KAVRO_BENCH_BUILD:-build-bench}
kavro_install_packages
cmake -S "$KAVRO_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kavro-bench kavro-dashboard-paint kavro-host \
    KavroGauges_Plon_Pidgrid KavroGauges_Plon_Visual

work=$(mktemp -d /tmp/kavro-bench.XXXXXX)
cleanup() {
    kavro_stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

if [ -n "${KAVRO_BENCH_DISPLAY:-}" ]; then
    Xvfb ":$KAVRO_BENCH_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    KAVRO_XVFB_PID=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$KAVRO_BENCH_DISPLAY" ] && break
        sleep 0.1
    done
    export DISPLAY=":$KAVRO_BENCH_DISPLAY"
else
    kavro_start_xvfb
fi
xdpyinfo >/dev/null 2>&1 || { echo "error: the X server $DISPLAY does not answer" >&2; exit 1; }

# The endpoints, settings files and logs of this run are its own.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$work/pidgrid" "$work/visual"
cp "$build/src/pidgrid/KavroGauges_Plon_Pidgrid" "$work/pidgrid/"
cp "$build/src/visual/KavroGauges_Plon_Visual" "$work/visual/"
export KAVRO_HOST="$KAVRO_ROOT/$build/src/host/kavro-host"

qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), Qt $qt, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

QT_QPA_PLATFORM=offscreen "$build/bench/kavro-dashboard-paint" --repetitions "$repetitions"
echo

bench=("$build/bench/kavro-bench" run --packets "$packets" --total "$total"
       --launches "$launches" --xserver-pid "$KAVRO_XVFB_PID")
"${bench[@]}" --program visual --exe "$work/visual/KavroGauges_Plon_Visual"
echo
"${bench[@]}" --program pidgrid --exe "$work/pidgrid/KavroGauges_Plon_Pidgrid" \
    --after-init "$KAVRO_ROOT/bench/show_all.sh"
