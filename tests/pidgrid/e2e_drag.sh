#!/usr/bin/env bash
# "Engine Speed" dragged with the real pointer onto "Throttle Pos" exchanges the two PIDs'
# cells: after DATA and SAVE the settings file holds the exchanged positions. While a drag is
# under way the pointer cannot leave the main window; after the drop, after Escape and after a
# drop beside the grid it moves freely again, and neither of the last two exchanges anything.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
e2e_require_display

# Every step sends DATA (pg_data), which also keeps the watchdog from ending the program.
data() { pg_data; }

e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
data
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
sleep 0.3

pg_grid_lines "$main"
left=$X top=$Y right=$((X + WIDTH - 1)) bottom=$((Y + HEIGHT - 1))
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
[ "${#COLS[@]}" -eq 6 ] || e2e_fail "expected 6 grid lines along row 20, found: ${COLS[*]}"
cell_x() { echo $((left + COLS[$1] - (COLS[1] - COLS[0]) / 2)); }
cell_y() { echo $((top + (ROWS[$1 - 1] + ROWS[$1]) / 2)); }

pointer() {
    eval "$(xdotool getmouselocation --shell)"
    echo "$X,$Y"
}

# press_and_pull COL ROW: presses the left button on the cell and pulls sideways, within the
# cell, until the drag has started.
press_and_pull() {
    pg_press_and_pull "$main" "$(cell_x "$1")" "$(cell_y "$2")" 4
    sleep 0.3
}

# glide_to X Y: moves the pointer there in small steps, as a hand does.
glide_to() {
    local x0 y0 i
    IFS=, read -r x0 y0 < <(pointer)
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((x0 + ($1 - x0) * i / 8)) $((y0 + ($2 - y0) * i / 8))
        sleep 0.05
    done
    sleep 0.3
}

# expect_confined WHAT: the pointer sent to both far corners of the screen stays in the window.
expect_confined() {
    local x y corner
    for corner in "0 0" "$((screen_width - 1)) $((screen_height - 1))"; do
        # shellcheck disable=SC2086
        xdotool mousemove $corner
        sleep 0.2
        IFS=, read -r x y < <(pointer)
        ((x >= left && x <= right && y >= top && y <= bottom)) ||
            e2e_fail "$1: the pointer left the window ($left,$top)-($right,$bottom) for $x,$y"
    done
}

expect_free() {
    xdotool mousemove 3 3
    sleep 0.2
    e2e_expect "$1: the pointer after the drag" "3,3" "$(pointer)"
}

# Engine Speed (0,1) onto Throttle Pos (0,3).
press_and_pull 0 1
expect_confined "dragging Engine Speed"
glide_to "$(cell_x 0)" "$(cell_y 3)"
pg_shot "$main" "$PG_SHOTS/pidgrid_drag_arrows.png"
xdotool mouseup 1
sleep 0.3
expect_free "dropped"
data

# Vehicle Speed (0,2) held over Coolant Temp (0,4), then Escape.
press_and_pull 0 2
expect_confined "dragging Vehicle Speed"
glide_to "$(cell_x 0)" "$(cell_y 4)"
xdotool key Escape
sleep 0.3
expect_free "cancelled with Escape"
xdotool mouseup 1
data

# Coolant Temp (0,4) dropped on the status line, beside the grid.
press_and_pull 0 4
expect_confined "dragging Coolant Temp"
glide_to $((left + WIDTH / 2)) $((bottom - 30))
xdotool mouseup 1
sleep 0.3
expect_free "dropped beside the grid"
data
sleep 0.3
pg_shot "$main" "$PG_SHOTS/pidgrid_drag_exchanged.png"

"$KAVRO_HOST" send --to pidgrid --timeout 30000 save '' >"$E2E_DIR/save.out" 2>&1 &
host=$!
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
pg_keys "$box" Return
wait "$host" || e2e_fail "SAVE: $(cat "$E2E_DIR/save.out")"
e2e_expect "SAVE result" 0 "$(cat "$E2E_DIR/save.out")"

ini="$E2E_DIR/pidgrid/kavrogauges_plon_pidgrid.ini"
[ -f "$ini" ] || e2e_fail "SAVE wrote no settings file"
# position SECTION: "Xpos,Ypos" of the section.
position() {
    tr -d '\r' <"$ini" | awk -v section="[$1]" '
        /^\[/ { inside = ($0 == section) }
        inside && /^Xpos=/ { x = substr($0, 6) }
        inside && /^Ypos=/ { y = substr($0, 6) }
        END { print x "," y }'
}
e2e_expect "Engine Speed's cell" "0,3" "$(position %RPM%)"
e2e_expect "Throttle Pos's cell" "0,1" "$(position %TPS%)"
e2e_expect "Vehicle Speed's cell" "0,2" "$(position %MPH%)"
e2e_expect "Coolant Temp's cell" "0,4" "$(position %ECT%)"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "PASS (screenshots in $PG_SHOTS)"
