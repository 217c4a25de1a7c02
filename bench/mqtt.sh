#!/usr/bin/env bash
# A drive's DATA packets (60 items) through a Mosquitto broker that the benchmark starts on
# loopback: published by kavro-host's publisher, read back by its viewer and answered by the grid
# program (docs/performance-mqtt.md). Everything runs pinned to one CPU.
#   ./bench/mqtt.sh            10 s a rate
#   ./bench/mqtt.sh --quick    3 s a rate
# KAVRO_BENCH_BUILD names the build folder (build-bench); KAVRO_BENCH_CPU the CPU (the last).
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh
source bench/lib.sh

bench_seconds mqtt.sh 10 3 "${1:-}"
seconds=$BENCH_SECONDS

kavro_install_packages
bench_build kavro-mqtt-bench KavroGauges_Plon_Pidgrid
bench_setup
cpu=${KAVRO_BENCH_CPU:-$(($(nproc) - 1))}
pin=(taskset -c "$cpu")

# Two brokers: one that sends each message at once, as the README advises, and one with
# Mosquitto's default, which leaves Nagle's algorithm on.
mkdir -p "$BENCH_WORK/nagle"
port=$(kavro_free_port) || { echo "error: no free port" >&2; exit 1; }
kavro_start_mosquitto "$BENCH_WORK" "$port" "$cpu" ||
    { echo "error: the broker did not start: $(cat "$BENCH_WORK/mosquitto.log")" >&2; exit 1; }
broker=$KAVRO_MOSQUITTO_PID
nagle_port=$(kavro_free_port) || { echo "error: no free port" >&2; kill $broker; exit 1; }
kavro_start_mosquitto "$BENCH_WORK/nagle" "$nagle_port" "$cpu" false ||
    { echo "error: the broker did not start: $(cat "$BENCH_WORK/nagle/mosquitto.log")" >&2; kill $broker; exit 1; }
broker="$broker $KAVRO_MOSQUITTO_PID"
grid_exe=$(bench_copy pidgrid)
"${pin[@]}" "$grid_exe" >"$BENCH_WORK/pidgrid.log" 2>&1 &
grid=$!
trap 'kill $broker $grid 2>/dev/null; bench_cleanup' EXIT
for i in $(seq 100); do
    "$KAVRO_HOST" send --to pidgrid --timeout 2000 parameter 0 >/dev/null 2>&1 && break
    sleep 0.1
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown), all on CPU $cpu, $seconds s a rate"
echo "broker with set_tcp_nodelay true:"
for rate in 50 500 2000 4000; do
    "${pin[@]}" "$BENCH_BUILD/bench/kavro-mqtt-bench" --url "mqtt://127.0.0.1:$port/bench/car" \
        --rate "$rate" --seconds "$seconds"
done
echo "broker with Mosquitto's default (Nagle's algorithm on):"
for rate in 50 500; do
    "${pin[@]}" "$BENCH_BUILD/bench/kavro-mqtt-bench" --url "mqtt://127.0.0.1:$nagle_port/bench/car" \
        --rate "$rate" --seconds "$seconds"
done
