#!/usr/bin/env bash
# Text selected in the debug window and dragged with the real pointer onto the grid lands in
# the cell it is dropped on. Once the button is up no drag is left running: the pointer is free
# for other programs to take, again and again, and it moves freely.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
e2e_require_display
probe="$KAVRO_BUILD_DIR/tests/pidgrid/pointer_grab_probe"

# expect_pointer_free WHAT: no client holds the pointer, ten times over a second and a half.
expect_pointer_free() {
    local i state
    for i in $(seq 10); do
        state=$("$probe") || e2e_fail "the grab probe failed: $state"
        [ "$state" = free ] || e2e_fail "$1: the pointer is held (check $i)"
        sleep 0.15
    done
    xdotool mousemove 3 3
    sleep 0.2
    eval "$(xdotool getmouselocation --shell)"
    e2e_expect "$1: the pointer after the drag" "3,3" "$X,$Y"
}

e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
pg_data
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y main_height=$HEIGHT

# "Debugger" sits 37 pixels from the client area's right end, its centre 11 above the bottom.
xdotool mousemove $((main_x + 629 + 37)) $((main_y + main_height - 11))
sleep 0.2
xdotool click 1
debug=$(e2e_window "$E2E_PID" "Debug")
# Beside the main window, not over it.
xdotool windowmove "$debug" 0 0
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$debug")"
line_x=$((X + 40)) line_y=$((Y + 10))
[ $((Y + HEIGHT)) -lt "$main_y" ] || [ $((X + WIDTH)) -lt $((main_x + 520)) ] ||
    e2e_fail "the debug window covers the grid's third column"

expect_pointer_free "before any drag"

# A grid cell of column 4, row 10, where the debug window is not.
target_x=$((main_x + 8 + 4 * 129 + 64))
target_y=$((main_y + main_height - 592 + 8 + 22 + 9 * 21 + 10))
# The first line, the INIT packet, selected by a triple click, then pulled out of the window by
# its selection: gliding, as a slow hand does, and in one leap, as a quick one does (the drag
# then starts with the pointer already outside the debug window).
for steps in 8 1; do
    timeout 5 xdotool windowfocus --sync "$debug" || e2e_fail "cannot focus the debug window"
    xdotool mousemove "$line_x" "$line_y"
    sleep 0.2
    xdotool click --repeat 3 --delay 120 1
    sleep 0.5
    xdotool mousedown 1
    for i in $(seq "$steps"); do
        xdotool mousemove $((line_x + (target_x - line_x) * i / steps)) $((line_y + (target_y - line_y) * i / steps))
        sleep 0.08
    done
    for i in 1 2 3; do
        xdotool mousemove $((target_x + i)) "$target_y"
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    sleep 0.5
    expect_pointer_free "dropped on the grid after $steps moves"
    pg_data
done
pg_shot "$main" "$PG_SHOTS/pidgrid_debug_drag.png"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "PASS (screenshot in $PG_SHOTS)"
