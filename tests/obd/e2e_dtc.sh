#!/usr/bin/env bash
# kavro-host dtc against the ELM327 emulator over a pseudo-terminal: a car of two ECUs with
# codes is read, cleared with --yes and read again; clearing asks on a terminal and a "no"
# keeps everything; a car that refuses Mode 04 keeps its codes and says why; the K-line car's
# codes come three a message; a script without --yes is refused.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/lib/emulator.sh"
e2e_require_built src/host/kavro-host tests/elm327/elm327-emu

# dtc ARGS...: standard output in OUT, standard error in ERR, the status in STATUS.
dtc() {
    STATUS=0
    OUT=$("$KAVRO_HOST" dtc --port "$E2E_DIR/elm" "$@" 2>"$E2E_DIR/dtc.err" </dev/null) || STATUS=$?
    ERR=$(cat "$E2E_DIR/dtc.err")
}

# expect_in WHAT TEXT LINE: TEXT has the line.
expect_in() {
    grep -qxF -- "$3" <<<"$2" || e2e_fail "$1: no line '$3' in:
$2"
}

emu_start --pty "$E2E_DIR/elm" --delay 0 --car codes
dtc --units metric
e2e_expect "status of a reading" 0 "$STATUS"
expect_in "reading" "$OUT" "VIN KVR1E327XNZ000014"
expect_in "reading" "$OUT" "ECU 7E8, ECM-EngineControl"
expect_in "reading" "$OUT" "  check-engine light  ON, 5 stored codes"
expect_in "reading" "$OUT" "  stored codes        P0301  powertrain, generic: ignition system or misfire"
expect_in "reading" "$OUT" "                      P2A00  powertrain, generic: fuel and air metering and auxiliary emission controls"
expect_in "reading" "$OUT" "  pending codes       P0442  powertrain, generic: auxiliary emission controls"
expect_in "reading" "$OUT" "                      P0420  powertrain, generic: auxiliary emission controls"
expect_in "reading" "$OUT" "  freeze frame        stored by P0301"
expect_in "reading" "$OUT" "                      Engine Speed RPM            1726"
expect_in "reading" "$OUT" "                      catalyst                    incomplete    complete"
expect_in "reading" "$OUT" "ECU 7E9, TCM-TransmissionCtl"
expect_in "reading" "$OUT" "  pending codes       P1702  powertrain, the maker's own"
expect_in "reading" "$OUT" "Readiness: not ready for inspection: the check-engine light is on; catalyst and evaporative system are incomplete: drive the car until they complete"

# The user's own words beside the structure.
printf '# mine\nP0301  misfire in cylinder 1: the coil again\n' >"$E2E_DIR/codes.txt"
dtc --descriptions "$E2E_DIR/codes.txt"
expect_in "descriptions" "$OUT" "  stored codes        P0301  misfire in cylinder 1: the coil again (powertrain, generic: ignition system or misfire)"
printf 'P0301\n' >"$E2E_DIR/bad.txt"
dtc --descriptions "$E2E_DIR/bad.txt"
e2e_expect "status of a bad descriptions file" 2 "$STATUS"
e2e_expect "bad descriptions file" \
    "kavro-host: $E2E_DIR/bad.txt: line 1: not a code and its description: 'P0301'" "$ERR"

# Clearing from a script needs --yes.
dtc --clear
e2e_expect "status of --clear without a terminal" 2 "$STATUS"
[[ $ERR == *"give --yes to clear without asking"* ]] || e2e_fail "no advice on --yes: $ERR"

# On a terminal a "no" keeps everything; a "yes" clears.
# on_terminal ANSWER ARGS...: runs dtc in a pseudo-terminal and types ANSWER at the question.
on_terminal() {
    local answer=$1 pid i
    shift
    rm -f "$E2E_DIR/answer"
    mkfifo "$E2E_DIR/answer"
    script -qefc "$KAVRO_HOST dtc --port $E2E_DIR/elm $*" /dev/null \
        <"$E2E_DIR/answer" >"$E2E_DIR/tty.out" 2>&1 &
    pid=$!
    exec 7>"$E2E_DIR/answer"
    for i in $(seq 100); do
        grep -q 'Clear them now? \[y/N\]' "$E2E_DIR/tty.out" && break
        sleep 0.1
    done
    printf '%s\r' "$answer" >&7
    exec 7>&-
    STATUS=0
    wait "$pid" || STATUS=$?
    OUT=$(tr -d '\r' <"$E2E_DIR/tty.out")
}
on_terminal n --clear
e2e_expect "status of a clearing not confirmed" 1 "$STATUS"
expect_in "warning" "$OUT" "Clearing erases, in every ECU: the stored codes (6 read), the pending codes (2 read),"
expect_in "not confirmed" "$OUT" "Not cleared."
dtc
expect_in "after a no" "$OUT" "  check-engine light  ON, 5 stored codes"

dtc --clear --yes --json
e2e_expect "status of clearing" 0 "$STATUS"
grep -q '"cleared": true' <<<"$OUT" || e2e_fail "no clearing in the JSON: $OUT"
dtc
e2e_expect "status of the reading after clearing" 0 "$STATUS"
expect_in "after clearing" "$OUT" "  check-engine light  off, 0 stored codes"
expect_in "after clearing" "$OUT" "  stored codes        none"
expect_in "after clearing" "$OUT" "  freeze frame        none stored"
expect_in "permanent codes stay" "$OUT" "  permanent codes     P0301  powertrain, generic: ignition system or misfire"
expect_in "after clearing" "$OUT" "                      catalyst                    incomplete    incomplete"
emu_stop

emu_start --pty "$E2E_DIR/elm" --delay 0 --car codes --fault refuse-clear
on_terminal y --clear
e2e_expect "status of a refused clearing" 1 "$STATUS"
expect_in "refused" "$OUT" "Clearing ECU 7E8: not cleared: refused: conditions not correct (22); most cars clear only with the engine off: switch it off, leave the ignition on and try again"
dtc
expect_in "codes kept" "$OUT" "  check-engine light  ON, 5 stored codes"
emu_stop

emu_start --pty "$E2E_DIR/elm" --delay 0 --car codes-kline
dtc
e2e_expect "status on the K-line" 0 "$STATUS"
expect_in "K-line" "$OUT" "ECU 10"
expect_in "K-line" "$OUT" "                      P0113  powertrain, generic: fuel and air metering"
expect_in "K-line" "$OUT" "  permanent codes     not read: no answer (NO DATA)"
expect_in "K-line" "$OUT" "  calibration IDs     KVR-ENG-0117, KVR-EMIS-0042"
emu_stop
echo "e2e_dtc: passed"
