#!/usr/bin/env bash
# kavro-host obd against the ELM327 emulator into both real programs: fixed raw values arrive as
# the standard's formulas make them, over a pseudo-terminal and over TCP, with two ECUs, a clone
# that keeps echoing and a K-line car; the recorded log replays; a port that goes away mid-drive
# is set up again, a PID without data is dropped, and a device that is no ELM327 is refused.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/lib/emulator.sh"
e2e_require_built src/pidgrid/KavroGauges_Plon_Pidgrid src/visual/KavroGauges_Plon_Visual \
    tests/elm327/elm327-emu
e2e_require_display

e2e_start pidgrid
grid=$E2E_PID
e2e_start visual
dashboard=$E2E_PID
SHOTS="$KAVRO_BUILD_DIR/e2e-screenshots"
mkdir -p "$SHOTS"

# obd ARGS...: runs kavro-host obd; its summary in SUMMARY, standard error in ERR, status in STATUS.
obd() {
    STATUS=0
    SUMMARY=$("$KAVRO_HOST" obd "$@" 2>"$E2E_DIR/obd.err") || STATUS=$?
    ERR=$(cat "$E2E_DIR/obd.err")
}

# all_answered_or_skipped SUMMARY PROGRAM PACKETS: the program answered 1 to every packet it
# was sent, and those it was sent and those it skipped while it was behind (a program slower
# than the drive skips rather than hold up the other) make PACKETS.
all_answered_or_skipped() {
    local line
    line=$(grep "^$2: " <<<"$1") || e2e_fail "no line for $2: $1"
    [[ $line =~ ^$2:\ ([0-9]+)\ sent,\ ([0-9]+)\ answered\ 1(,\ ([0-9]+)\ skipped\ while\ it\ was\ behind)?$ ]] &&
        [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] &&
        [ $((BASH_REMATCH[1] + ${BASH_REMATCH[4]:-0})) -eq "$3" ] ||
        e2e_fail "$2's summary: expected $3 packets answered 1 or skipped, got '$line'"
}

# answered_all EXTRA: each program got the INIT packets and every cycle's DATA, all answered 1
# or skipped; EXTRA counts the INIT packets and the voltage-only packets beyond one a cycle.
answered_all() {
    local cycles program
    [[ $SUMMARY =~ ^obd:\ ([0-9]+)\ cycles ]] || e2e_fail "no headline in: $SUMMARY"
    cycles=${BASH_REMATCH[1]}
    (( cycles >= 5 )) || e2e_fail "too few cycles: $SUMMARY"
    for program in pidgrid visual; do
        all_answered_or_skipped "$SUMMARY" "$program" $((cycles + $1))
    done
}

# column_values FILE KEY: the values of the key's column, one a line, empty cells left out.
column_values() {
    awk -F, -v key="($2)" '
        NR == 1 { for (i = 1; i <= NF; i++) if (index($i, key) || $i == substr(key, 2, length(key) - 2)) c = i; next }
        c && $c != "" { print $c }' "$1"
}

# expect_column FILE KEY VALUE: every value of the column is VALUE, and there is one at least.
expect_column() {
    local values
    values=$(column_values "$1" "$2" | sort -u)
    e2e_expect "$2 in $1" "$3" "$values"
}

# A CAN car on a pseudo-terminal with fixed raw values: the programs get them by the formulas,
# over a line raised from 38400 baud after the set-up.
log="$E2E_DIR/can.csv"
emu_start --pty "$E2E_DIR/elm" --baud 38400 --car can11 --delay 0 --value 0C=1AF8 --value 0D=64 \
    --value 05=82 --value 11=80 --value 0E=9C --value 42=3714
obd --port "$E2E_DIR/elm" --duration 4 --record "$log"
emu_stop
e2e_expect "obd exit status ($ERR)" 0 "$STATUS"
grep -q "^kavro-host: ELM327 v1.5 on $E2E_DIR/elm at 38400 baud, link raised to 500000 baud: \
ISO 15765-4 (CAN 11/500), " <<<"$ERR" || e2e_fail "no adapter report: $ERR"
answered_all 1
expect_column "$log" %RPM% 1726
expect_column "$log" %MPH% 62.1
expect_column "$log" %ECT% 194
expect_column "$log" %TPS% 50.2
expect_column "$log" %SPK% 14
expect_column "$log" %IGV% 14.1
head -n 1 "$log" | grep -q 'Coolant Temp °F (%ECT%)' || e2e_fail "header: $(head -n 1 "$log")"
! head -n 1 "$log" | grep -qE '%KRS%|%MAF%' || e2e_fail "keys without a source: $(head -n 1 "$log")"
# What the programs show of it, to look at. The dashboard stays on top: it steps aside for the
# grid's picture.
dashboard_window=$(e2e_window "$dashboard")
e2e_screenshot "$dashboard_window" "$SHOTS/obd-visual.png"
xdotool windowunmap --sync "$dashboard_window"
e2e_screenshot "$(e2e_window "$grid")" "$SHOTS/obd-pidgrid.png"
xdotool windowmap --sync "$dashboard_window"

rows=$(($(wc -l <"$log") - 1))
summary=$("$KAVRO_HOST" replay --speed 4 "$log") || e2e_fail "replay ended with status $?: $summary"
for program in pidgrid visual; do
    all_answered_or_skipped "$summary" "$program" $((rows + 1))
done

# Wi-Fi: two ECUs (the gear comes from the transmission's), a clone that keeps echoing and
# claims v2.1, metric units.
log="$E2E_DIR/two.csv"
emu_start --tcp 0 --car two-ecus --delay 0 --echo-stuck --id "ELM327 v2.1" --value A4=02300FA0
obd --port "tcp:$EMU_AT" --duration 3 --units metric --record "$log"
emu_stop
e2e_expect "obd exit status ($ERR)" 0 "$STATUS"
grep -q "^kavro-host: ELM327 v2.1 on tcp:$EMU_AT: ISO 15765-4 (CAN 11/500)" <<<"$ERR" ||
    e2e_fail "no adapter report: $ERR"
answered_all 1
expect_column "$log" %CGS% 3
head -n 1 "$log" | grep -q 'Coolant Temp °C (%ECT%)' || e2e_fail "header: $(head -n 1 "$log")"

# A K-line car: one PID a request.
emu_start --pty "$E2E_DIR/kline" --car iso9141 --delay 0 --value 0C=0FA0
obd --port "$E2E_DIR/kline" --duration 4 --record "$E2E_DIR/kline.csv"
emu_stop
e2e_expect "obd exit status ($ERR)" 0 "$STATUS"
grep -q ": ISO 9141-2" <<<"$ERR" || e2e_fail "no ISO 9141-2 in: $ERR"
expect_column "$E2E_DIR/kline.csv" %RPM% 1000

# The port goes away for two seconds and comes back; a PID gives no data.
emu_start --pty "$E2E_DIR/elm" --car can11 --delay 0 --fault vanish:2:2 --fault no-data:11
obd --port "$E2E_DIR/elm" --duration 8
emu_stop
e2e_expect "obd exit status ($ERR)" 0 "$STATUS"
grep -q "lost the adapter on $E2E_DIR/elm (" <<<"$ERR" || e2e_fail "loss not told: $ERR"
grep -q "the adapter on $E2E_DIR/elm is back: ISO 15765-4 (CAN 11/500)" <<<"$ERR" ||
    e2e_fail "return not told: $ERR"
grep -q "PID 11 (Throttle Position %) answers NO DATA 3 times in a row" <<<"$ERR" ||
    e2e_fail "silent PID not told: $ERR"
answered_all 2

# Not an ELM327 at all.
emu_start --tcp 0 --fault garbage
obd --port "tcp:$EMU_AT" --duration 5
emu_stop
e2e_expect "obd exit status for garbage" 5 "$STATUS"
grep -q "^kavro-host: tcp:$EMU_AT is not an ELM327 adapter: it answers ATI with '" <<<"$ERR" ||
    e2e_fail "garbage not refused: $ERR"

# An adapter that answers nothing but errors: told, and a drive that read nothing fails.
emu_start --tcp 0 --car can11 --delay 0 --fault "error:CAN ERROR:1"
obd --port "tcp:$EMU_AT" --duration 2
emu_stop
e2e_expect "obd exit status for nothing read ($ERR)" 6 "$STATUS"
grep -q "the adapter answered 'CAN ERROR'" <<<"$ERR" || e2e_fail "errors not told: $ERR"

kill -0 "$grid" 2>/dev/null || e2e_fail "the grid program ended during the drives"
echo PASS
