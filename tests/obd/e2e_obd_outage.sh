#!/usr/bin/env bash
# A drive through the outages a driver meets, into both real programs: the ignition off at the
# start, then on, then the adapter pulled for longer than the grid's watchdog waits (17 ticks)
# and plugged back. kavro-host's status keeps both windows open meanwhile and dims the
# dashboard's values while none come; closing the grid at the end saves its layout. Then a
# host killed while it has no data still lets the watchdog end the grid, saving nothing.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/lib/emulator.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_layout_desktop.sh"
e2e_require_built src/pidgrid/KavroGauges_Plon_Pidgrid src/visual/KavroGauges_Plon_Visual \
    tests/elm327/elm327-emu
lay_start_desktop
SHOTS="$KAVRO_BUILD_DIR/e2e-screenshots"
mkdir -p "$SHOTS"

# dial_brightness SHOT: the mean brightness of the dashboard's RPM dial, in thousandths.
dial_brightness() {
    convert "$1" -crop 260x250+600+200 +repage -colorspace Gray -format '%[fx:int(mean*1000)]' info:
}

lay_start
grid=$E2E_PID
ini="$(dirname "$E2E_EXE")/$LAY_INI_NAME"
e2e_start visual
dashboard_window=$(e2e_window "$E2E_PID")

# The search fails once (the ignition is off: asked again 5 s later); 12 s after the first
# request the adapter is pulled for 60 s. Engine speed is fixed, so that only the veil changes
# the dial's look.
emu_start --pty "$E2E_DIR/elm" --car can11 --delay 20 --value 0C=1AF8 \
    --fault unable-to-connect:1 --fault vanish:12:60
"$KAVRO_HOST" obd --port "$E2E_DIR/elm" --duration 80 >"$E2E_DIR/obd.out" 2>"$E2E_DIR/obd.err" &
host=$!
E2E_PIDS+=("$host")

e2e_wait_for "$E2E_DIR/obd.err" "the car does not answer (UNABLE TO CONNECT)" 15
e2e_wait_for "$E2E_DIR/obd.err" "the car answers again" 15
e2e_wait_for "$E2E_DIR/obd.err" "lost the adapter on $E2E_DIR/elm" 20
# The dial's last value, old now.
sleep 3
e2e_screenshot "$dashboard_window" "$E2E_DIR/outage.png"
e2e_wait_for "$E2E_DIR/obd.err" "the adapter on $E2E_DIR/elm is back" 75
kill -0 "$grid" 2>/dev/null || e2e_fail "the grid program ended while the adapter was out"
sleep 2
e2e_screenshot "$dashboard_window" "$E2E_DIR/back.png"
cp "$E2E_DIR/outage.png" "$SHOTS/obd-outage-visual.png"
old=$(dial_brightness "$E2E_DIR/outage.png")
fresh=$(dial_brightness "$E2E_DIR/back.png")
((old < fresh)) || e2e_fail "the old RPM dial ($old) is not darker than the renewed one ($fresh)"

status=0
wait "$host" || status=$?
emu_stop
e2e_expect "obd exit status ($(cat "$E2E_DIR/obd.err"))" 0 "$status"
for program in pidgrid visual; do
    line=$(grep "^$program: " "$E2E_DIR/obd.out") || e2e_fail "no line for $program"
    [[ $line =~ ^$program:\ ([0-9]+)\ sent,\ ([0-9]+)\ answered\ 1(,\ [0-9]+\ skipped\ while\ it\ was\ behind)?$ ]] &&
        [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] || e2e_fail "$program's summary: $line"
done
kill -0 "$grid" 2>/dev/null || e2e_fail "the grid program ended with the drive"

# The layout of the drive's PIDs is saved as the grid closes.
lay_close "$grid"
e2e_expect "the grid's exit status" 0 "$PG_STATUS"
init_pids=$(grep -c . <<<"$(tr -d '\r' <"$ini" | grep '^\[%')") || true
((init_pids >= 20)) || e2e_fail "the layout holds $init_pids PIDs: $(cat "$ini")"
cp "$ini" "$E2E_DIR/layout.ini"

# A host killed while only its status keeps the grid open: 17 ticks later the watchdog ends the
# grid, and the layout stays as it was.
lay_start
grid=$E2E_PID
emu_start --pty "$E2E_DIR/elm" --car can11 --delay 20 --fault vanish:1:100
"$KAVRO_HOST" obd --port "$E2E_DIR/elm" >"$E2E_DIR/obd.out" 2>"$E2E_DIR/obd.err" &
host=$!
E2E_PIDS+=("$host")
e2e_wait_for "$E2E_DIR/obd.err" "lost the adapter on $E2E_DIR/elm" 20
sleep 3
kill -9 "$host"
killed=$SECONDS
pg_wait_exit "$grid" 30
e2e_expect "the grid's exit status after the host died" 3 "$PG_STATUS"
elapsed=$((SECONDS - killed))
((elapsed >= 15)) || e2e_fail "the grid ended $elapsed s after the host died"
cmp -s "$ini" "$E2E_DIR/layout.ini" || e2e_fail "the watchdog's end changed the layout"
emu_stop
echo PASS
