#!/usr/bin/env bash
# The example log, a stream of it and a simulated drive into both real programs: every packet is
# answered 1; the grid program's watchdog stays quiet while the drive runs and ends it 17 ticks
# after the drive.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"

for exe in src/pidgrid/KavroGauges_Plon_Pidgrid src/visual/KavroGauges_Plon_Visual; do
    if [ ! -x "$KAVRO_BUILD_DIR/$exe" ]; then
        echo "SKIP: $exe is not built"
        exit 77
    fi
done
e2e_require_display

e2e_start pidgrid
grid=$E2E_PID
e2e_start visual
dashboard=$E2E_PID

# all_answered SUMMARY PROGRAM COUNT: the program's summary line says all of COUNT packets were
# answered 1.
all_answered() {
    local line
    line=$(grep "^$2: " <<<"$1") || e2e_fail "no summary line for $2 in: $1"
    [[ $line =~ ^$2:\ ([0-9]+)\ sent,\ ([0-9]+)\ answered\ 1$ ]] ||
        e2e_fail "$2 did not answer every packet with 1: $line"
    [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] || e2e_fail "$2: $line"
    [ "${BASH_REMATCH[1]}" = "$3" ] || e2e_fail "$2 should have got $3 packets: $line"
}

summary=$("$KAVRO_HOST" replay --speed 10 "$KAVRO_SOURCE_DIR/examples/drive.csv") ||
    e2e_fail "replay ended with status $?: $summary"
all_answered "$summary" pidgrid 601
all_answered "$summary" visual 601

# Five seconds of the log through a pipe, each line sent as it comes, and a malformed line.
summary=$( (head -n 51 "$KAVRO_SOURCE_DIR/examples/drive.csv" && echo 5.1,fast) |
    "$KAVRO_HOST" stream 2>"$E2E_DIR/stream-errors") ||
    e2e_fail "stream ended with status $?: $summary"
all_answered "$summary" pidgrid 51
all_answered "$summary" visual 51
grep -q "^kavro-host: line 52, column 9: 2 cells where the header has 28; line skipped$" \
    "$E2E_DIR/stream-errors" ||
    e2e_fail "stream did not tell the malformed line: $(cat "$E2E_DIR/stream-errors")"

# Longer than the watchdog's 17 ticks: without the data resetting it the grid program would end
# during the drive, and simulate would report it gone (status 4).
summary=$("$KAVRO_HOST" simulate --duration 20 --rate 20 --seed 5) ||
    e2e_fail "simulate ended with status $?: $summary"
# The INIT and every DATA packet: on a busy machine a sample may be skipped to keep pace.
[[ $summary =~ ^simulate:\ ([0-9]+)\ packets ]] || e2e_fail "no headline in: $summary"
data=${BASH_REMATCH[1]}
[ "$data" -ge 100 ] || e2e_fail "too few packets for a 20 s drive: $summary"
all_answered "$summary" pidgrid $((data + 1))
all_answered "$summary" visual $((data + 1))
kill -0 "$grid" 2>/dev/null || e2e_fail "the grid program ended during the drive"

sleep 14
kill -0 "$grid" 2>/dev/null || e2e_fail "the grid program ended less than 14 s after the drive"
# e2e_wait_exit runs in this shell: only the shell that started a process can collect its status.
e2e_wait_exit "$grid" 8 >"$E2E_DIR/grid-status"
e2e_expect "the grid program's exit status" 3 "$(cat "$E2E_DIR/grid-status")"
kill -0 "$dashboard" 2>/dev/null || e2e_fail "the dashboard ended; it has no watchdog"
echo PASS
