#!/usr/bin/env bash
# Installs what is missing, builds, and benchmarks both display programs as the host feels them
# (docs/performance.md): round trips against a bare echo floor (pinned to one CPU and not), packet
# rate, CPU at paced scan rates and at 500 Hz, wake-ups when idle, memory, start-up, CPU under
# kavro-host simulate, and the dashboard's full paint. Fails when a program does not answer or
# answers wrongly.
#   ./bench/run.sh            the full run: 20,000 round trips per size, 100,000 DATA packets,
#                             20 s per paced rate
#   ./bench/run.sh --quick    a first look: 5,000 round trips per size, 20,000 DATA packets,
#                             5 s per paced rate
# KAVRO_BENCH_BUILD names the build folder (build-bench); KAVRO_BENCH_DISPLAY=NN runs the
# private X server as display :NN instead of the first free one from :90.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh
source bench/lib.sh

packets=20000
total=100000
launches=5
repetitions=1000
seconds=20
case "${1:-}" in
    "") ;;
    --quick) packets=5000 total=20000 launches=2 repetitions=200 seconds=5 ;;
    *)
        echo "usage: bench/run.sh [--quick]" >&2
        exit 2
        ;;
esac

kavro_install_packages
bench_build kavro-bench kavro-dashboard-paint kavro-host KavroGauges_Plon_Pidgrid \
    KavroGauges_Plon_Visual
bench_setup

qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $(nproc) cores, $cpu, Qt $qt, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo

QT_QPA_PLATFORM=offscreen "$BENCH_BUILD/bench/kavro-dashboard-paint" --repetitions "$repetitions"
echo

bench=("$BENCH_BUILD/bench/kavro-bench" run --packets "$packets" --total "$total"
    --launches "$launches" --xserver-pid "$KAVRO_XVFB_PID" --rates 10,20,50
    --pace-seconds "$seconds" --burst-rate 500 --burst-seconds "$seconds" --idle-seconds 10)
"${bench[@]}" --program visual --exe "$(bench_copy visual)"
echo
echo "pidgrid, value windows hidden:"
"${bench[@]}" --program pidgrid --exe "$(bench_copy pidgrid)"
echo
echo "pidgrid, all 60 value windows shown, checking on:"
"${bench[@]}" --program pidgrid --exe "$(bench_copy pidgrid)" \
    --after-init "$KAVRO_ROOT/bench/show_all.sh"
echo

# A drive as kavro-host simulate sends it (27 PIDs, values as a car gives them), one program at
# a time, with the grid's value windows hidden and shown.
echo "kavro-host simulate, $seconds s per rate: CPU as a share of one core (X server beside it)"
for program in visual pidgrid pidgrid-shown; do
    for rate in 10 20 50; do
        bench_simulate "$program" "$rate" "$seconds"
    done
done
