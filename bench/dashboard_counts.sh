#!/usr/bin/env bash
# Counts what the dashboard costs at a drive's pace in measures that a busy machine does not
# blur: instructions of its own code per DATA packet (valgrind's callgrind, the kernel and the X
# server left out), and task switches (its threads' and the X server's) per second of a run
# without valgrind, with the CPU shares of that run. Each build is measured in turn on one
# private X server, under `kavro-host simulate --rate RATE --seed 1`; with --cpu, the run
# without valgrind has the X server, the program and the drive on that one CPU, and --rounds
# repeats it, the builds taking turns, so that they meet the same moments of the machine. With
# --still the drive's first sample is replayed at the drive's pace instead: packets that move no
# needle and change no number, only the scopes' traces scroll, which is what the dashboard costs
# before its instruments draw anything; with --both each round measures each build driving and
# then standing still (the instruction counts are the drive's). With --floor, each round first
# measures three floors under the same drive: kavro-dashboard-floor, the machine's (the packets
# answered and the pixels of a drive's repaint sent to the X server, nothing parsed or drawn),
# kavro-dashboard-qt-floor (the same through the dashboard's own server, a QWindow and its
# QBackingStore) and kavro-dashboard-widget-floor (through a child widget for each area and Qt's
# repaint manager).
#   ./bench/dashboard_counts.sh [--rate HZ] [--seconds S] [--cpu N] [--rounds R]
#                               [--still | --both] [--floor] [DASHBOARD...]
# Without a dashboard given, the build folder's is measured (built first). The callgrind output
# of each goes to <build>/dashboard-counts.N.callgrind for callgrind_annotate.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh
source bench/lib.sh

rate=20
seconds=10
cpu=
rounds=1
still=
both=
floor=()
while [ $# -gt 0 ]; do
    case $1 in
        --rate) rate=$2 && shift 2 ;;
        --seconds) seconds=$2 && shift 2 ;;
        --cpu) cpu=$2 && shift 2 ;;
        --rounds) rounds=$2 && shift 2 ;;
        --still) still=1 && shift ;;
        --both) both=1 && shift ;;
        --floor) floor=(floor) && shift ;;
        -*)
            echo "usage: bench/dashboard_counts.sh [--rate HZ] [--seconds S] [--cpu N]" \
                "[--rounds R] [--still | --both] [--floor] [DASHBOARD...]" >&2
            exit 2
            ;;
        *) break ;;
    esac
done

kavro_install_packages valgrind
bench_build kavro-host KavroGauges_Plon_Visual kavro-dashboard-floor kavro-dashboard-qt-floor \
    kavro-dashboard-widget-floor
[ ${#floor[@]} -eq 0 ] || floor=("$KAVRO_ROOT/$BENCH_BUILD/bench/kavro-dashboard-floor"
    "$KAVRO_ROOT/$BENCH_BUILD/bench/kavro-dashboard-qt-floor"
    "$KAVRO_ROOT/$BENCH_BUILD/bench/kavro-dashboard-widget-floor")
[ $# -gt 0 ] || set -- "$BENCH_BUILD/src/visual/KavroGauges_Plon_Visual"
bench_setup

# Voluntary and involuntary switches of every thread of a process so far.
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^voluntary_ctxt_switches/ { v += $2 } /^nonvoluntary_ctxt_switches/ { n += $2 }
             END { print v + 0, n + 0 }'
}

# start_drive EXE [VALGRIND...]: starts a copy of EXE (under the given wrapper) and a drive
# feeding it once it answers; sets pid and feeder.
start_drive() {
    local exe=$1 copy pin=()
    shift
    # Under valgrind the program and its drive run unpinned: it is slow enough as it is.
    [ $# -gt 0 ] || pin=("${BENCH_PIN[@]}")
    mkdir -p "$BENCH_WORK/copy"
    copy="$BENCH_WORK/copy/$(basename "$exe")"
    cp "$exe" "$copy"
    "${pin[@]}" "$@" "$copy" >>"$BENCH_WORK/dashboard.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        "$KAVRO_HOST" send --to visual --timeout 2000 parameter 0 >/dev/null 2>&1 && break
        sleep 0.1
    done
    if [ -n "$still" ]; then
        "${pin[@]}" "$KAVRO_HOST" replay --to visual "$BENCH_WORK/still.csv" \
            >"$BENCH_WORK/simulate.out" 2>&1 &
    else
        "${pin[@]}" "$KAVRO_HOST" simulate --to visual --rate "$rate" \
            --duration $((seconds + 8)) --seed 1 >"$BENCH_WORK/simulate.out" 2>&1 &
    fi
    feeder=$!
    sleep 4
}

stop_drive() {
    wait "$feeder" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

if [ -n "$still$both" ]; then
    "$KAVRO_HOST" simulate --csv - --rate "$rate" --duration $((seconds + 8)) --seed 1 |
        awk -F, -v OFS=, 'NR == 1 { print; next }
            NR == 2 { first = $0 }
            { time = $1; $0 = first; $1 = time; print }' >"$BENCH_WORK/still.csv"
fi
echo "load $(cut -d' ' -f1-3 /proc/loadavg), $rate Hz${still:+ standing still}, $seconds s measured${cpu:+, on CPU $cpu}"
n=0
for exe in "$@"; do
    n=$((n + 1))
    out="$KAVRO_ROOT/$BENCH_BUILD/dashboard-counts.$n.callgrind"
    rm -f "$out"
    start_drive "$exe" valgrind -q --tool=callgrind --instr-atstart=no --callgrind-out-file="$out"
    callgrind_control -i on "$pid" >/dev/null
    sleep "$seconds"
    callgrind_control -i off "$pid" >/dev/null
    stop_drive
    instructions=$(awk '/^totals:/ { print $2 }' "$out")
    # Slowed down by valgrind, the program may paint several packets at once: both counts are
    # taken from the run itself.
    packets=$(bench_calls "$out" Tform6::WMCopyData)
    # One call per round of the window's throttle, however many windows it repaints.
    rounds_painted=$(bench_calls "$out" RepaintThrottle::paintWaiting)
    awk -v exe="$exe" -v i="$instructions" -v p="$packets" -v r="$rounds_painted" -v out="$out" 'BEGIN {
        printf "%s\n  %d packets, %d paints: %.0f instructions per packet, %.0f per paint\n  (%s)\n",
            exe, p, r, i / p, i / r, out }'
done

[ -z "$cpu" ] || bench_pin "$cpu"
# Each run is a program and, after the colon, whether it stands still.
runs=()
for exe in "${floor[@]}"; do
    runs+=("$exe:$still")
done
for exe in "$@"; do
    runs+=("$exe:$still")
    [ -z "$both" ] || runs+=("$exe:1")
done
for round in $(seq "$rounds"); do
    for run in "${runs[@]}"; do
        exe=${run%:*} still=${run##*:}
        start_drive "$exe"
        read -r v0 n0 <<<"$(switches "$pid")"
        read -r x0 _ <<<"$(switches "$KAVRO_XVFB_PID")"
        p0=$(bench_cpu_ns "$pid") c0=$(bench_cpu_ns "$KAVRO_XVFB_PID") t0=$(bench_now)
        sleep "$seconds"
        read -r v1 n1 <<<"$(switches "$pid")"
        read -r x1 _ <<<"$(switches "$KAVRO_XVFB_PID")"
        p1=$(bench_cpu_ns "$pid") c1=$(bench_cpu_ns "$KAVRO_XVFB_PID") t1=$(bench_now)
        stop_drive
        read -r share xshare <<<"$(bench_share "$p0" "$p1" "$c0" "$c1" "$t0" "$t1")"
        awk -v exe="$exe" -v still="$still" -v round="$round" -v v=$((v1 - v0)) \
            -v n=$((n1 - n0)) -v x=$((x1 - x0)) -v t0="$t0" -v t1="$t1" -v share="$share" -v xshare="$xshare" 'BEGIN {
            t = t1 - t0
            printf "round %d %s%s\n  per second: %.1f voluntary, %.1f forced switches, X server %.1f voluntary\n",
                round, exe, still ? ", standing still" : "", v / t, n / t, x / t
            printf "  CPU: program %s%%, X server %s%% of one core\n", share, xshare }'
        echo "  $(tail -n 1 "$BENCH_WORK/simulate.out")"
    done
done
