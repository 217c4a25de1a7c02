#!/usr/bin/env bash
# What painting the value windows cannot cost less than: kavro-window-floor's WINDOWS top-level
# windows of a value window's size, each filling its background and drawing one number RATE
# times a second, on a private Xvfb. Prints that program's and the X server's CPU over SECONDS
# as shares of one core, once with the X server's shared-memory images (Qt's default) and once
# without (QT_XCB_NO_MITSHM=1).
#
#   bench/window_floor.sh [WINDOWS] [RATE] [SECONDS]     (60, 20, 15)
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KAVRO_ROOT/scripts/common.sh"
source "$KAVRO_ROOT/bench/lib.sh"

windows=${1:-60}
rate=${2:-20}
seconds=${3:-15}
cd "$KAVRO_ROOT"
bench_build kavro-window-floor >/dev/null
bench_setup
floor="$KAVRO_ROOT/$BENCH_BUILD/bench/kavro-window-floor"
ticks=$(getconf CLK_TCK)

measure() {
    local label=$1 pid p0 x0 p1 x1 start end
    shift
    env "$@" "$floor" "$windows" "$rate" >"$BENCH_WORK/floor.out" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        grep -q shown "$BENCH_WORK/floor.out" 2>/dev/null && break
        sleep 0.1
    done
    sleep 2
    p0=$(bench_cpu_ticks "$pid") x0=$(bench_cpu_ticks "$KAVRO_XVFB_PID") start=$(bench_now)
    sleep "$seconds"
    p1=$(bench_cpu_ticks "$pid") x1=$(bench_cpu_ticks "$KAVRO_XVFB_PID") end=$(bench_now)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v label="$label" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v t="$ticks" -v s0="$start" \
        -v s1="$end" 'BEGIN {
        wall = s1 - s0
        printf "  %-24s program %.1f%%, X server %.1f%% of one core\n", label, 100 * p / t / wall, 100 * x / t / wall
    }'
}

echo "$windows windows repainted $rate times a second, over $seconds s:"
measure "shared-memory images:" -u QT_XCB_NO_MITSHM
measure "images over the socket:" QT_XCB_NO_MITSHM=1
