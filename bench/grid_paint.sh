#!/usr/bin/env bash
# The grid program painting at a host's pace (bench_grid_paint in bench/lib.sh): 60 value
# windows shown in two colours, checking on, 60-item DATA packets at RATE per second in which
# every value changes, and with "flips" also crosses the windows' threshold. Prints the
# program's and the X server's CPU over the steady part as a share of one core, how late the
# replay ended, the program's resident memory and its task switches per second.
#
#   bench/grid_paint.sh [RATE] [SECONDS] [flips|numbers] [--perf|--callgrind]
#
# RATE packets per second (20), measured over SECONDS (30), colours flipping (flips). --perf
# also records `perf record --call-graph dwarf` of the program over the measured part, into
# <build>/bench-grid-paint.perf.data; --callgrind runs the program under callgrind instead and
# counts its own instructions (the kernel and the X server left out) per DATA packet handled and
# per paint round, both counted in the run, since under valgrind a late program paints several
# packets at once. Builds in build-bench (KAVRO_BENCH_BUILD names another).
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KAVRO_ROOT/scripts/common.sh"
source "$KAVRO_ROOT/bench/lib.sh"

rate=${1:-20}
seconds=${2:-30}
mode=${3:-flips}
cd "$KAVRO_ROOT"
bench_build KavroGauges_Plon_Pidgrid kavro-host >/dev/null
[ "${4:-}" = --callgrind ] && kavro_install_packages valgrind
bench_setup
read -r program x late rss switches <<<"$(bench_grid_paint "$rate" "$seconds" "$mode" "${4:-}")"
echo "$rate packets/s of 60 items, 60 value windows shown, checking on, colours: $mode, over $seconds s:"
echo "  grid program CPU: $program% of one core"
echo "  X server CPU:     $x% of one core"
echo "  replay ended $late s after its last row was due (about 0: every packet answered in time)"
awk -v rss="$rss" 'BEGIN { printf "  resident memory:  %.1f MB\n", rss / 1024 }'
echo "  task switches:    $switches per second (all the program's threads)"
if [ "${4:-}" = --callgrind ]; then
    out="$BENCH_BUILD/bench-grid-paint.callgrind"
    awk -v i="$(awk '/^totals:/ { print $2 }' "$out")" -v p="$(bench_calls "$out" PidGridCore::WMCopyData)" \
        -v r="$(bench_calls "$out" RepaintThrottle::paintWaiting)" -v out="$out" 'BEGIN {
        printf "  under callgrind:  %d packets, %d paint rounds: %.0f instructions per packet, %.0f per round\n  (%s)\n",
            p, r, i / p, i / r, out }'
fi
