#!/usr/bin/env bash
# The user's layout survives a restart. First run, no settings file: INIT, DATA, the windows are
# shown, one is moved and resized, its colours, threshold and checking are set through its menu;
# closing the main window writes the file beside the program. Second run: after INIT every PID
# is in the same cell and every window has the same frame and client area, and turns its good
# and bad colours at the same threshold.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_layout_desktop.sh"
lay_start_desktop

TITLES=("Engine Speed" "Vehicle Speed" "Throttle Pos" "Coolant Temp")
data() { e2e_expect "DATA result" 1 "$(e2e_send pidgrid data "$1")"; }

# --- First run.
lay_start
ini="$(dirname "$E2E_EXE")/$LAY_INI_NAME"
[ ! -e "$ini" ] || e2e_fail "a settings file before the first run"
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
data '%RPM%,2500;%MPH%,55.5;%TPS%,12;%ECT%,90;'
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
lay_show_all "$main"
rpm=$(e2e_window "$E2E_PID" "Engine Speed")

# The cascade stacks the frames: each window starts where the frame above it ends.
read -r _ top1 _ height1 _ _ <<<"$(lay_geometry "$rpm")"
read -r _ top2 _ _ _ _ <<<"$(lay_geometry "$(e2e_window "$E2E_PID" "Vehicle Speed")")"
e2e_expect "first window's frame top" 0 "$top1"
e2e_expect "second window's frame top" "$height1" "$top2"

xdotool windowmove "$rpm" 400 300
xdotool windowsize "$rpm" 220 160
sleep 0.5

# The window's menu: Hide All, Set Good Color, Set Bad Color, Set Font, Set Threshhold,
# Enable Checking (separators are skipped). The colour dialog's HTML field is on Alt+H.
lay_keys "$rpm" Menu Down Down Return
dialog=$(e2e_window "$E2E_PID" "Select Color")
lay_keys "$dialog" alt+h
lay_type "$dialog" '#00c000'
lay_keys "$dialog" Return
lay_keys "$rpm" Menu Down Down Down Return
dialog=$(e2e_window "$E2E_PID" "Select Color")
lay_keys "$dialog" alt+h
lay_type "$dialog" '#e00000'
lay_keys "$dialog" Return
lay_keys "$rpm" Menu Down Down Down Down Down Return
box=$(e2e_window "$E2E_PID" "Threshhold")
lay_type "$box" '2600'
lay_keys "$box" Return
lay_keys "$rpm" Menu Down Down Down Down Down Down Return
sleep 0.3

declare -A before
for title in "${TITLES[@]}"; do
    before[$title]=$(lay_geometry "$(e2e_window "$E2E_PID" "$title")")
done
read -r left top width height clientWidth clientHeight <<<"${before[Engine Speed]}"
e2e_expect "moved window's frame" "400 300" "$left $top"
e2e_expect "resized window's client area" "220 160" "$clientWidth $clientHeight"
pg_shot "$rpm" "$PG_SHOTS/layout_before.png"

lay_close "$E2E_PID"
e2e_expect "exit status after closing" 0 "$PG_STATUS"
[ -f "$ini" ] || e2e_fail "closing wrote no settings file"
cp "$ini" "$PG_SHOTS/layout_first_run.ini"
tr -d '\r' <"$ini" | cmp -s - "$ini" && e2e_fail "the file has no CRLF line ends"
e2e_expect "sections" "[%RPM%] [%MPH%] [%TPS%] [%ECT%]" "$(tr -d '\r' <"$ini" | grep '^\[' | xargs)"
# Top and Left are the frame's corner, Width and Height the frame's size.
for pair in ID=7 Xpos=0 Ypos=1 Top=300 Left=400 "Width=$width" "Height=$height" \
    Threshhold=2600 GoodColor=49152 BadColor=224 CEnabled=1 FontSize=15 FontName=Tahoma; do
    e2e_expect "[%RPM%] ${pair%%=*}" "${pair#*=}" "$(lay_ini_value "$ini" %RPM% "${pair%%=*}")"
done
e2e_expect "[%ECT%] cell" "0 4" "$(lay_ini_value "$ini" %ECT% Xpos) $(lay_ini_value "$ini" %ECT% Ypos)"

# --- Second run.
lay_start
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
data '%RPM%,2600;%MPH%,55.5;%TPS%,12;%ECT%,90;'
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
lay_show_all "$main"
for title in "${TITLES[@]}"; do
    e2e_expect "$title: frame and client area" "${before[$title]}" \
        "$(lay_geometry "$(e2e_window "$E2E_PID" "$title")")"
done
rpm=$(e2e_window "$E2E_PID" "Engine Speed")
sleep 0.3
pg_shot "$rpm" "$E2E_DIR/good.png"
e2e_expect "colour at the threshold" "0,192,0" "$(pg_pixel "$E2E_DIR/good.png" 5 60)"
data '%RPM%,2601;'
sleep 0.3
pg_shot "$rpm" "$PG_SHOTS/layout_after.png"
e2e_expect "colour over the threshold" "224,0,0" "$(pg_pixel "$PG_SHOTS/layout_after.png" 5 60)"

# Nothing changed, so closing again writes the same bytes.
lay_close "$E2E_PID"
e2e_expect "exit status after closing" 0 "$PG_STATUS"
cmp "$ini" "$PG_SHOTS/layout_first_run.ini" || e2e_fail "the second run saved another layout"
echo "PASS (screenshots in $PG_SHOTS)"
