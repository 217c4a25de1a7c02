#!/usr/bin/env bash
# The host's status through both real programs: the grid program started as from the menu
# (--wait-for-host) outlives its 17 ticks until a host comes; a host's status shows in both
# windows, greys or veils the values that are old or missing, keeps the grid open while it has
# no data, and once the host is gone the watchdog ends the grid 17 ticks after its last status,
# without saving. Leaves screenshots of the stale look in the build folder (and in docs/ when
# KAVRO_UPDATE_DOCS=1).
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
e2e_require_built src/pidgrid/KavroGauges_Plon_Pidgrid src/visual/KavroGauges_Plon_Visual
e2e_require_display

SHOTS="$KAVRO_BUILD_DIR/screenshots"
mkdir -p "$SHOTS"

mkdir -p "$E2E_DIR/pidgrid"
cp "$KAVRO_BUILD_DIR/src/pidgrid/KavroGauges_Plon_Pidgrid" "$E2E_DIR/pidgrid/"
started=$SECONDS
e2e_launch "$XDG_RUNTIME_DIR/kavrogauges/pidgrid.sock" "$E2E_DIR/pidgrid" \
    "$E2E_DIR/pidgrid/KavroGauges_Plon_Pidgrid" --wait-for-host
grid=$E2E_PID
grid_window=$(e2e_window "$grid")
e2e_start visual
dashboard_window=$(e2e_window "$E2E_PID")

status() {
    "$KAVRO_HOST" status --to "$1" --timeout 10000 "${@:2}"
}

# The dashboard: values that never came are marked, old ones dimmed, once the host has spoken.
e2e_expect "dashboard DATA" 1 "$(e2e_send visual data '%RPM%,2500;%MPH%,55;%TPS%,30;')"
e2e_expect "dashboard status" 1 "$(status visual 'reading 3 PIDs')"
e2e_expect "dashboard DATA" 1 "$(e2e_send visual data '%RPM%,2600;%MPH%,56;%TPS%,31;')"
e2e_expect "dashboard status" 1 "$(status visual --stopped 'adapter lost, retrying')"
e2e_expect "dashboard DATA" 1 "$(e2e_send visual data '%TPS%,35;')"
sleep 0.5
e2e_screenshot "$dashboard_window" "$E2E_DIR/visual-stale.png"
# The RPM dial is veiled, the throttle bar, renewed, is not: compare their brightness.
brightness() {
    convert "$E2E_DIR/visual-stale.png" -crop "$3x$4+$1+$2" +repage -colorspace Gray \
        -format '%[fx:int(mean*1000)]' info:
}
rpm=$(brightness 600 200 260 250)
tps=$(brightness 30 515 280 55)
(( rpm < tps )) || e2e_fail "the old RPM dial ($rpm) is not darker than the fresh bar ($tps)"

# Past 17 ticks without a host the grid waits on.
sleep $((19 - (SECONDS - started)))
kill -0 "$grid" 2>/dev/null || e2e_fail "--wait-for-host: ended before any host came"

e2e_expect "INIT" 1 "$(e2e_send pidgrid init '3;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;%TPS%;"Throttle";3;')"
e2e_expect "DATA" 1 "$(e2e_send pidgrid data '%RPM%,2500;%MPH%,55.5;%TPS%,12;')"
e2e_expect "status" 1 "$(status pidgrid --stopped 'adapter lost, retrying')"
e2e_expect "DATA" 1 "$(e2e_send pidgrid data '%TPS%,14;')"
# The dashboard stays on top of the grid: out of the way for the grid's picture.
xdotool windowunmap "$dashboard_window"
sleep 0.5
e2e_screenshot "$grid_window" "$E2E_DIR/pidgrid-stale.png"

# A host with no data keeps the grid open with its status alone.
first=$SECONDS
while ((SECONDS - first < 20)); do
    e2e_expect "status" 1 "$(status pidgrid --stopped 'adapter lost, retrying')"
    sleep 4
done
kill -0 "$grid" 2>/dev/null || e2e_fail "the grid ended while the host sent its status"

# The host is gone: 17 ticks after its last status the watchdog ends the grid, saving nothing.
e2e_expect "status" 1 "$(status pidgrid --stopped 'adapter lost, retrying')"
last=$SECONDS
e2e_wait_exit "$grid" 30 >"$E2E_DIR/exit-status"
e2e_expect "exit status" 3 "$(cat "$E2E_DIR/exit-status")"
elapsed=$((SECONDS - last))
((elapsed >= 16)) || e2e_fail "ended $elapsed s after the last status"
[ ! -e "$E2E_DIR/pidgrid/kavrogauges_plon_pidgrid.ini" ] || e2e_fail "the watchdog exit saved"

cp "$E2E_DIR/visual-stale.png" "$E2E_DIR/pidgrid-stale.png" "$SHOTS/"
if [ "${KAVRO_UPDATE_DOCS:-}" = 1 ]; then
    cp "$E2E_DIR/visual-stale.png" "$E2E_DIR/pidgrid-stale.png" "$KAVRO_SOURCE_DIR/docs/"
fi
echo "PASS (ended $elapsed s after the last status; $((SECONDS - started)) s in all)"
