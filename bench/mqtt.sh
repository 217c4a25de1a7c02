#!/usr/bin/env bash
# A drive's DATA packets (60 items) through a Mosquitto broker that the benchmark starts on
# loopback: published by kavro-host's publisher, read back by its viewer and answered by the grid
# program (docs/performance.md). Everything runs pinned to one CPU.
#   ./bench/mqtt.sh            10 s a rate
#   ./bench/mqtt.sh --quick    3 s a rate
# KAVRO_BENCH_BUILD names the build folder (build-bench); KAVRO_BENCH_CPU the CPU (the last).
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh
source bench/lib.sh

seconds=10
case "${1:-}" in
    "") ;;
    --quick) seconds=3 ;;
    *)
        echo "usage: bench/mqtt.sh [--quick]" >&2
        exit 2
        ;;
esac

kavro_install_packages
bench_build kavro-mqtt-bench KavroGauges_Plon_Pidgrid
bench_setup
cpu=${KAVRO_BENCH_CPU:-$(($(nproc) - 1))}
pin=(taskset -c "$cpu")

port=
for candidate in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { echo "error: no free port" >&2; exit 1; }
cat >"$BENCH_WORK/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
persistence false
user $(id -un)
CONF
mosquitto=$(PATH=$PATH:/usr/sbin command -v mosquitto)
"${pin[@]}" "$mosquitto" -c "$BENCH_WORK/mosquitto.conf" >"$BENCH_WORK/broker.log" 2>&1 &
broker=$!
grid_exe=$(bench_copy pidgrid)
"${pin[@]}" "$grid_exe" >"$BENCH_WORK/pidgrid.log" 2>&1 &
grid=$!
trap 'kill $broker $grid 2>/dev/null; bench_cleanup' EXIT
for i in $(seq 100); do
    "$KAVRO_HOST" send --to pidgrid --timeout 2000 parameter 0 >/dev/null 2>&1 &&
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown), all on CPU $cpu, $seconds s a rate"
for rate in 50 500 2000 4000; do
    "${pin[@]}" "$BENCH_BUILD/bench/kavro-mqtt-bench" --url "mqtt://127.0.0.1:$port/bench/car" \
        --rate "$rate" --seconds "$seconds"
done
