#!/usr/bin/env bash
# The grid program's 60 value windows beside two floors, in one run: kavro-xcb-floor (the same
# windows drawn by the X server, glyphs uploaded once: what the machine needs) and
# kavro-window-floor (bare QWidgets filling their whole background and drawing a number through
# Qt's repaint manager: the floor of that design). Everything runs on one CPU (taskset), the X
# server included, and the three take turns within each round, at 3 and 20 Hz, with numbers
# changing only and with colours flipping too. Prints each measurement and then the median of
# the rounds for each, as program% + X server% of one core.
#
#   bench/window_floor.sh [ROUNDS] [SECONDS] [CPU]     (3, 10, 1)
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KAVRO_ROOT/scripts/common.sh"
source "$KAVRO_ROOT/bench/lib.sh"

rounds=${1:-3}
seconds=${2:-10}
cpu=${3:-1}
cd "$KAVRO_ROOT"
bench_build kavro-window-floor kavro-xcb-floor KavroGauges_Plon_Pidgrid kavro-host >/dev/null
bench_setup
bench_pin "$cpu"

floor() {
    local exe=$1 rate=$2 mode=$3 pid p0 x0 p1 x1 start end
    "${BENCH_PIN[@]}" "$KAVRO_ROOT/$BENCH_BUILD/bench/$exe" 60 "$rate" \
        $([ "$mode" = flips ] && echo --flips) >"$BENCH_WORK/floor.out" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        grep -q shown "$BENCH_WORK/floor.out" 2>/dev/null && break
        sleep 0.1
    done
    sleep 2
    p0=$(bench_cpu_ns "$pid") x0=$(bench_cpu_ns "$KAVRO_XVFB_PID") start=$(bench_now)
    sleep "$seconds"
    p1=$(bench_cpu_ns "$pid") x1=$(bench_cpu_ns "$KAVRO_XVFB_PID") end=$(bench_now)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    bench_share "$p0" "$p1" "$x0" "$x1" "$start" "$end"
}

results="$BENCH_WORK/results"
echo "60 value windows, $seconds s each, $rounds rounds, everything on CPU $cpu:"
for round in $(seq "$rounds"); do
    for rate in 3 20; do
        for mode in numbers flips; do
            for design in xcb-floor qt-floor grid; do
                case $design in
                    xcb-floor) shares=$(floor kavro-xcb-floor "$rate" "$mode") ;;
                    qt-floor) shares=$(floor kavro-window-floor "$rate" "$mode") ;;
                    grid) shares=$(bench_grid_paint "$rate" "$seconds" "$mode" | cut -d' ' -f1-2) ;;
                esac
                echo "$rate $mode $design $shares" | tee -a "$results" |
                    awk -v r="$round" '{ printf "  round %d  %2d Hz %-7s %-9s %5.2f%% + X %5.2f%%\n", r, $1, $2, $3, $4, $5 }'
            done
        done
    done
done

echo
echo "medians (program% + X server% of one core; the grid against the xcb floor):"
for rate in 3 20; do
    for mode in numbers flips; do
        line="  $rate Hz $mode:"
        for design in xcb-floor qt-floor grid; do
            read -r p x <<<"$(awk -v r="$rate" -v m="$mode" -v d="$design" '$1 == r && $2 == m && $3 == d { print $4, $5 }' "$results" |
                sort -n -k1,1 | awk '{ p[NR] = $1 } END { print p[int((NR + 1) / 2)] }') $(awk -v r="$rate" -v m="$mode" -v d="$design" '$1 == r && $2 == m && $3 == d { print $5 }' "$results" |
                sort -n | awk '{ x[NR] = $1 } END { print x[int((NR + 1) / 2)] }')"
            eval "${design//-/_}_total=$(awk -v p="$p" -v x="$x" 'BEGIN { print p + x }')"
            line="$line  $design $p + $x"
        done
        echo "$line  (grid/xcb floor: $(awk -v g="$grid_total" -v f="$xcb_floor_total" 'BEGIN { printf "%.1fx", g / f }'))"
    done
done
