# Sourced by the layout file's end-to-end tests, after tests/lib/e2e.sh and e2e_pidgrid.sh.
#
# Where a window comes back depends on telling its frame from its client area, and the two are
# the same without a window manager. So these tests run on an X server of their own with a
# window manager that draws frames (openbox); it also turns `wmctrl -c` into the close request
# a user's click on the close box sends, which runs the program's close handler.

LAY_INI_NAME=kavrogauges_plon_pidgrid.ini
# lay_start_desktop: starts the X server on a free display and the window manager on it, and
# exports DISPLAY.
lay_start_desktop() {
    local tool
    for tool in xwininfo import convert; do
        command -v "$tool" >/dev/null || { echo "SKIP: needs $tool"; exit 77; }
    done
    e2e_start_desktop
}

# lay_start: e2e_start pidgrid, then waits until the window manager has framed the main window,
# as it has long before a user's host sends the first packet.
lay_start() {
    e2e_start pidgrid
    local main i
    main=$(e2e_window "$E2E_PID" "Kavro Gauges")
    for i in $(seq 50); do
        xprop -id "$main" _NET_FRAME_EXTENTS | grep -q = && return 0
        sleep 0.1
    done
    e2e_fail "the window manager did not frame the main window"
}

# lay_keys WINDOW KEY...: activates the window the way a click would and presses the keys.
lay_keys() {
    local window=$1
    shift
    timeout 5 xdotool windowactivate --sync "$window" || e2e_fail "cannot activate window $window"
    sleep 0.2
    xdotool key --delay 60 "$@"
    sleep 0.3
}

# lay_type WINDOW TEXT: replaces the focused field's text in the window.
lay_type() {
    timeout 5 xdotool windowactivate --sync "$1" || e2e_fail "cannot activate window $1"
    xdotool key ctrl+a
    xdotool type --delay 30 "$2"
}

# lay_geometry WINDOW: "frameLeft frameTop frameWidth frameHeight clientWidth clientHeight" as
# the X server and the window manager see the window.
lay_geometry() {
    local info x y w h extents l r t b
    info=$(xwininfo -id "$1")
    x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    w=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
    h=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
    [ -n "$extents" ] || e2e_fail "window $1 has no frame"
    read -r l r t b <<<"$extents"
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b)) $w $h"
}

# lay_show_all MAIN: "Show All" from the grid's pop-up menu.
lay_show_all() {
    lay_keys "$1" Menu Down Down Return
}

# lay_close PID: asks the main window to close, as its close box does, and waits for the
# program to end; sets PG_STATUS.
lay_close() {
    local main
    main=$(e2e_window "$1" "Kavro Gauges")
    wmctrl -i -c "$main"
    pg_wait_exit "$1" 20
}

# lay_ini_value FILE SECTION KEY: the value of KEY in [SECTION] (the file's CRs removed).
lay_ini_value() {
    tr -d '\r' <"$1" | awk -v section="[$2]" -v key="$3" '
        /^\[/ { inside = ($0 == section); next }
        inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }'
}
