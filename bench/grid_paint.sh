#!/usr/bin/env bash
# The grid program painting at a host's pace (bench_grid_paint in bench/lib.sh): 60 value
# windows shown in two colours, checking on, 60-item DATA packets at RATE per second in which
# every value changes, and with "flips" also crosses the windows' threshold. Prints the
# program's and the X server's CPU over the steady part as a share of one core, how late the
# replay ended, and the program's resident memory.
#
#   bench/grid_paint.sh [RATE] [SECONDS] [flips|numbers] [--perf]
#
# RATE packets per second (20), measured over SECONDS (30), colours flipping (flips). --perf
# also records `perf record --call-graph dwarf` of the program over the measured part, into
# <build>/bench-grid-paint.perf.data. Builds in build-bench (KAVRO_BENCH_BUILD names another).
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KAVRO_ROOT/scripts/common.sh"
source "$KAVRO_ROOT/bench/lib.sh"

rate=${1:-20}
seconds=${2:-30}
mode=${3:-flips}
cd "$KAVRO_ROOT"
bench_build KavroGauges_Plon_Pidgrid kavro-host >/dev/null
bench_setup
read -r program x late rss <<<"$(bench_grid_paint "$rate" "$seconds" "$mode" "${4:-}")"
echo "$rate packets/s of 60 items, 60 value windows shown, checking on, colours: $mode, over $seconds s:"
echo "  grid program CPU: $program% of one core"
echo "  X server CPU:     $x% of one core"
echo "  replay ended $late s after its last row was due (about 0: every packet answered in time)"
awk -v rss="$rss" 'BEGIN { printf "  resident memory:  %.1f MB\n", rss / 1024 }'
