#!/usr/bin/env bash
# Profiles one display program while the host sends it 60-item DATA packets back to back, set up
# as in bench/run.sh (for the grid program: 60 PIDs, every value window shown, checking on).
#   ./bench/profile.sh visual|pidgrid [SECONDS]
# Records with perf (Debian's linux-perf, installed when missing) into bench-<program>.perf.data
# in the build folder, and prints the functions that take the most time, callees included.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh

program=${1:-}
seconds=${2:-5}
case $program in
    visual) exe=KavroGauges_Plon_Visual dir=visual extra=() ;;
    pidgrid) exe=KavroGauges_Plon_Pidgrid dir=pidgrid extra=(--after-init "$KAVRO_ROOT/bench/show_all.sh") ;;
    *) echo "usage: bench/profile.sh visual|pidgrid [SECONDS]" >&2; exit 2 ;;
esac

build=${KAVRO_BENCH_BUILD:-build-bench}
kavro_install_packages linux-perf
cmake -S "$KAVRO_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kavro-bench kavro-host "$exe"

work=$(mktemp -d /tmp/kavro-profile.XXXXXX)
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
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/$dir"
cp "$build/src/$dir/$exe" "$work/$dir/"
export KAVRO_HOST="$KAVRO_ROOT/$build/src/host/kavro-host"

data="$KAVRO_ROOT/$build/bench-$program.perf.data"
"$build/bench/kavro-bench" run --program "$program" --exe "$work/$dir/$exe" \
    --packets 2000 --total 4000 --launches 0 "${extra[@]}" \
    --profile "perf record -q -F 999 --call-graph dwarf,16384 -o '$data' -p \$KAVRO_BENCH_PID -- sleep $seconds" \
    >/dev/null
echo "perf data: $data"
perf report -i "$data" --children --sort symbol -g none --percent-limit 2 --stdio 2>/dev/null |
    grep -v '^#' | grep -v '^$' | head -80
