#!/usr/bin/env bash
# kavro-bench's after-INIT step for the grid program: shows every value window through the
# grid's pop-up menu ("Show All"), as a user would, and turns checking on through the host's
# private message. Fails unless every window is on screen and the message was answered.
# Needs KAVRO_BENCH_PID (set by kavro-bench), KAVRO_HOST (the kavro-host executable), DISPLAY,
# KAVRO_BENCH_WINDOWS, the number of windows to expect (60 unless given), and
# KAVRO_BENCH_TITLES, a pattern of their titles (kavro-bench's value windows unless given).
set -euo pipefail
pid=${KAVRO_BENCH_PID:?set by kavro-bench}
host=${KAVRO_HOST:?the kavro-host executable}
expected=${KAVRO_BENCH_WINDOWS:-60}
titles=${KAVRO_BENCH_TITLES:-'^Bench value [0-9]+$'}

fail() {
    echo "show_all: $*" >&2
    exit 1
}

visible() {
    xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null || true
}

main=
for _ in $(seq 200); do
    main=$(visible '^Kavro Gauges$' | head -n 1)
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || fail "no main window of process $pid"

# The grid has the keyboard focus: the menu key opens its pop-up menu, whose second item is
# "Show All".
xdotool windowraise "$main"
timeout 5 xdotool windowfocus --sync "$main" || fail "cannot focus the main window"
sleep 0.2
xdotool key --delay 60 Menu Down Down Return

count=0
for _ in $(seq 100); do
    count=$(visible "$titles" | wc -l)
    [ "$count" -ge "$expected" ] && break
    sleep 0.1
done
[ "$count" -eq "$expected" ] || fail "$count value windows shown, expected $expected"

answer=$("$host" post --to pidgrid --timeout 10000 checking-on) || fail "checking-on was not answered"
[ "$answer" = 0 ] || fail "checking-on answered $answer, expected 0"
