# Sourced by the grid program's end-to-end tests, after tests/lib/e2e.sh.

# Xvfb now and then refuses one of several clients that connect at the same moment: ask again
# before taking the display for missing.
pg_require_display() {
    local i
    for i in 1 2 3 4 5; do
        [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.3
    done
    e2e_require_display
}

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
