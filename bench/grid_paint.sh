#!/usr/bin/env bash
# The grid program painting at a host's pace: an INIT of 60 PIDs, all 60 value windows shown
# (bench/show_all.sh), checking on, then a replayed log of 60-item DATA packets at RATE per
# second in which every value changes and crosses the windows' threshold of 0 with every
# packet. Prints the program's and the X server's CPU time over the steady part as a share of
# one core, the packets sent in time, and the program's resident memory.
#
#   bench/grid_paint.sh [RATE] [SECONDS] [--perf]
#
# RATE packets per second (20), measured over SECONDS (30). --perf also records
# `perf record --call-graph dwarf` of the program over the measured part, into
# <build>/bench-grid-paint.perf.data. Builds in build-bench (KAVRO_BENCH_BUILD names another).
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KAVRO_ROOT/scripts/common.sh"
source "$KAVRO_ROOT/bench/lib.sh"

rate=${1:-20}
seconds=${2:-30}
record=${3:-}
cd "$KAVRO_ROOT"
bench_build KavroGauges_Plon_Pidgrid kavro-host >/dev/null
bench_setup
exe=$(bench_copy pidgrid)

# The log: a warm-up of 8 s for the windows to be shown, the measured part, 2 s to spare.
log="$BENCH_WORK/drive.csv"
awk -v rate="$rate" -v seconds="$seconds" 'BEGIN {
    line = "Time (s)"
    for (i = 1; i <= 60; i++) line = line ",Bench value " i " (%B" i "%)"
    print line
    rows = int((seconds + 10) * rate)
    for (k = 0; k < rows; k++) {
        sign = k % 2 ? -1 : 1
        line = sprintf("%.4f", k / rate)
        for (i = 1; i <= 60; i++) line = line "," sprintf("%.2f", sign * (i + (k % 1000) / 100))
        print line
    }
}' >"$log"

"$exe" >"$BENCH_WORK/pidgrid.out" 2>&1 &
pid=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/kavrogauges/pidgrid.sock" ] && break
    sleep 0.1
done
replay_start=$(bench_now)
"$KAVRO_HOST" replay --to pidgrid "$log" >"$BENCH_WORK/replay.out" 2>&1 &
replay=$!
KAVRO_BENCH_PID=$pid bash "$KAVRO_ROOT/bench/show_all.sh"
sleep "$(awk -v s="$replay_start" -v n="$(bench_now)" 'BEGIN { w = s + 8 - n; print (w > 0 ? w : 0) }')"

ticks=$(getconf CLK_TCK)
program0=$(bench_cpu_ticks "$pid") x0=$(bench_cpu_ticks "$KAVRO_XVFB_PID") start=$(bench_now)
if [ "$record" = --perf ]; then
    perf record --call-graph dwarf -F 499 -p "$pid" -o "$BENCH_BUILD/bench-grid-paint.perf.data" \
        -- sleep "$seconds" 2>/dev/null
else
    sleep "$seconds"
fi
program1=$(bench_cpu_ticks "$pid") x1=$(bench_cpu_ticks "$KAVRO_XVFB_PID") end=$(bench_now)
rss=$(kavro_resident_kib "$pid")
wait "$replay" || { echo "replay failed: $(cat "$BENCH_WORK/replay.out")" >&2; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "the grid program ended: $(cat "$BENCH_WORK/pidgrid.out")" >&2; exit 1; }
# The log's last row is due seconds + 10 s after the replay's start (less its check of the file).
late=$(awk -v end="$(bench_now)" -v start="$replay_start" -v s="$seconds" 'BEGIN { printf "%.1f", end - start - s - 10 }')
kill "$pid"

awk -v p="$((program1 - program0))" -v x="$((x1 - x0))" -v t="$ticks" -v s0="$start" -v s1="$end" \
    -v rate="$rate" -v rss="$rss" -v late="$late" 'BEGIN {
    wall = s1 - s0
    printf "%d packets/s of 60 items, 60 value windows shown, checking on, over %.1f s:\n", rate, wall
    printf "  grid program CPU: %.1f%% of one core (%.0f us per packet)\n", 100 * p / t / wall, 1e6 * p / t / (wall * rate)
    printf "  X server CPU:     %.1f%% of one core\n", 100 * x / t / wall
    printf "  replay ended %s s after its last row was due (about 0: every packet answered in time)\n", late
    printf "  resident memory:  %.1f MB\n", rss / 1024
}'
