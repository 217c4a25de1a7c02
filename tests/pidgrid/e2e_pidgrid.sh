# Sourced by the grid program's end-to-end tests, after tests/lib/e2e.sh.

PG_INIT='4;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;%TPS%;"Throttle Pos";3;%ECT%;"Coolant Temp";4;'
PG_SHOTS="$KAVRO_BUILD_DIR/e2e-screenshots"
mkdir -p "$PG_SHOTS"

# pg_keys WINDOW KEY...: raises the window, gives it the keyboard focus and presses the keys.
pg_keys() {
    local window=$1
    shift
    xdotool windowraise "$window"
    timeout 5 xdotool windowfocus --sync "$window" || e2e_fail "cannot focus window $window"
    sleep 0.2
    xdotool key --delay 60 "$@"
    sleep 0.3
}

# pg_type WINDOW TEXT: replaces the focused field's text in the window.
pg_type() {
    timeout 5 xdotool windowfocus --sync "$1" || e2e_fail "cannot focus window $1"
    xdotool key ctrl+a
    xdotool type --delay 30 "$2"
}

# pg_shot WINDOW FILE: a screenshot of the window, raised above any other.
pg_shot() {
    xdotool windowraise "$1"
    sleep 0.2
    e2e_screenshot "$1" "$2"
}

# pg_pixel FILE X Y: the colour of one pixel as "r,g,b".
pg_pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# pg_wait_exit PID SECONDS: waits for the program to end and sets PG_STATUS to its exit status.
# e2e_wait_exit runs in this shell: only the shell that started a process can collect its status.
pg_wait_exit() {
    e2e_wait_exit "$1" "$2" >"$E2E_DIR/exit-status"
    PG_STATUS=$(cat "$E2E_DIR/exit-status")
}

# pg_data: a DATA packet for the four PIDs of PG_INIT, answered 1; it also feeds the watchdog.
pg_data() {
    e2e_expect "DATA result" 1 "$(e2e_send pidgrid data '%RPM%,2500;%MPH%,55.5;%TPS%,12;%ECT%,90;')"
}

# pg_grid_lines WINDOW: the grid's black lines, from a screenshot of the main window, in window
# coordinates: ROWS[0] is the header's bottom line and ROWS[r] the line below row r, read down a
# column 0 that no text reaches; COLS[c] is the line right of column c, read along the empty row
# 20. Also sets X, Y, WIDTH and HEIGHT of the window.
pg_grid_lines() {
    local shot="$E2E_DIR/grid.png"
    eval "$(xdotool getwindowgeometry --shell "$1")"
    pg_shot "$1" "$shot"
    black_lines() { convert "$shot" -crop "$1" +repage -depth 8 txt:- | awk -F'[,: ]+' "/#000000/ {print \$$2}"; }
    mapfile -t ROWS < <(black_lines "1x${HEIGHT}+130+0" 2)
    [ "${#ROWS[@]}" -eq 21 ] || e2e_fail "expected 21 grid lines across column 0, found: ${ROWS[*]}"
    mapfile -t COLS < <(black_lines "${WIDTH}x1+0+$(((ROWS[19] + ROWS[20]) / 2))" 1)
}

# pg_press_and_pull WINDOW X Y STEP: focuses the window, presses the left button at (X, Y) and
# pulls it STEP pixels to the right six times, as a hand does; the button stays down.
pg_press_and_pull() {
    local i
    timeout 5 xdotool windowfocus --sync "$1" || e2e_fail "cannot focus window $1"
    xdotool mousemove "$2" "$3"
    sleep 0.2
    xdotool mousedown 1
    for i in 1 2 3 4 5 6; do
        xdotool mousemove $(($2 + $4 * i)) "$3"
        sleep 0.05
    done
}
