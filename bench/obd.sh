#!/usr/bin/env bash
# PIDs per second that kavro-host obd reads from an ELM327 adapter: the emulator with the
# per-request delays of real adapters, one PID a request against several, how often engine
# speed is renewed in the order of reading against every PID every cycle, and a slow serial
# line against the speed the adapter is raised to (docs/performance-obd.md).
#   ./bench/obd.sh            10 s a run
#   ./bench/obd.sh --quick    4 s a run
# KAVRO_BENCH_BUILD names the build folder (build-bench).
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh
source bench/lib.sh

bench_seconds obd.sh 10 4 "${1:-}"
seconds=$BENCH_SECONDS

kavro_install_packages
bench_build kavro-obd-bench elm327-emu
work=$(mktemp -d /tmp/kavro-obd-bench.XXXXXX)
emulator=
cleanup() {
    [ -n "$emulator" ] && kill "$emulator" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $(nproc) cores, $cpu, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo

# measure CAR DELAY_MS [BENCH OPTIONS...]: one run against a fresh emulator on TCP, or with
# EMU_BAUD set on a pseudo-terminal whose line runs at that speed at power-up. With EMU_OPTIONS
# set, the emulator gets them too.
measure() {
    local car=$1 delay=$2 at i port=(--tcp 0)
    shift 2
    [ -n "${EMU_BAUD:-}" ] && port=(--pty "$work/tty" --baud "$EMU_BAUD")
    # shellcheck disable=SC2086
    "$BENCH_BUILD/tests/elm327/elm327-emu" "${port[@]}" --car "$car" --delay "$delay" \
        ${EMU_OPTIONS:-} >"$work/emu" 2>&1 &
    emulator=$!
    for i in $(seq 100); do
        at=$(sed -n 's/^ready //p' "$work/emu")
        [ -n "$at" ] && break
        sleep 0.1
    done
    [ -n "$at" ] || { echo "error: the emulator did not start: $(cat "$work/emu")" >&2; exit 1; }
    [ -n "${EMU_BAUD:-}" ] || at=tcp:$at
    printf '%-8s %4s ms %-13s %-28s ' "$car" "$delay" "${EMU_BAUD:+$EMU_BAUD baud}${EMU_OPTIONS:-}" "$*"
    "$BENCH_BUILD/bench/kavro-obd-bench" --port "$at" --seconds "$seconds" "$@"
    kill "$emulator"
    wait "$emulator" 2>/dev/null || true
    emulator=
}

# Engine speed's renewals beside the PIDs: every PID every cycle (the old order) against the
# dashboard's fastest needles every cycle and the others in turn.
for delay in 50 100; do
    measure can11 "$delay" --single --old-order
    measure can11 "$delay" --single
    measure can11 "$delay" --old-order
    measure can11 "$delay"
done
# An adapter that waits out its timer (200 ms at power-up) after the last answer: requests with
# their count of answers and the timer set from the car's answer times, against plain ones.
EMU_OPTIONS=--answer-wait
for delay in 50 100; do
    measure can11 "$delay" --single --plain-requests
    measure can11 "$delay" --single
done
measure iso9141 100 --plain-requests
measure iso9141 100
EMU_OPTIONS=
# A serial line at the adapter's power-up speed (every byte ten bits of the line's time) against
# the speed the adapter is asked for after the set-up (AT BRD).
for EMU_BAUD in 9600 38400; do
    measure can11 50 --single --keep-baud
    measure can11 50 --single
    measure can11 50 --keep-baud
    measure can11 50
done
EMU_BAUD=
six=0C,0D,11,0E,04,10
for delay in 30 60; do
    measure can11 "$delay" --pids "$six" --single
    measure can11 "$delay" --pids "$six"
    measure can11 "$delay" --single
    measure can11 "$delay"
done
measure can29 40 --single
measure can29 40
measure two-ecus 40 --single
measure two-ecus 40
measure iso9141 100
measure kwp 100
