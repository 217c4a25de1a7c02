#!/usr/bin/env bash
# The dashboard with its debug window under a window manager (openbox), on an X server of its
# own: the debug window comes up above the always-on-top dashboard, and a drag of the debug
# window's text onto the dashboard leaves no drag running and the pointer free once the button
# is up.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"

PROBE="$KAVRO_BUILD_DIR/tests/pointer_grab_probe"
e2e_start_desktop

e2e_start visual
window=$(e2e_window "$E2E_PID")
for i in $(seq 50); do
    xprop -id "$window" _NET_FRAME_EXTENTS | grep -q = && break
    sleep 0.1
done

# stacking: the client windows from the bottom up, in decimal.
stacking() {
    local id
    for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//; s/,/ /g'); do
        echo $((id))
    done
}

# above LOWER UPPER: whether UPPER is stacked above LOWER.
above() {
    stacking | awk -v lower="$1" -v upper="$2" '$1 == lower { l = NR } $1 == upper { u = NR }
        END { exit !(l && u && u > l) }'
}

# "Debug Window" brings the debug window up above the dashboard, the first time and after its
# close box hid it.
for round in first again; do
    xdotool mousemove --window "$window" 68 492 click 1
    debug=$(e2e_window "$E2E_PID" "Kavro Gauges DEBUG")
    for i in $(seq 30); do
        above "$window" "$debug" && break
        sleep 0.1
    done
    above "$window" "$debug" ||
        e2e_fail "$round: the debug window is not above the dashboard (bottom up: $(stacking | tr '\n' ' '))"
    if [ "$round" = first ]; then
        wmctrl -i -c "$debug"
        for i in $(seq 50); do
            xdotool search --onlyvisible --pid "$E2E_PID" --name '^Kavro Gauges DEBUG$' >/dev/null || break
            sleep 0.1
        done
    fi
done

# A drag of selected text from the debug window onto the dashboard. The first move after the
# press already leaves the debug window, as a quick flick of the hand does.
e2e_expect "pointer before the drag" free "$("$PROBE")"
xdotool mousemove --window "$debug" 30 12 click --repeat 2 --delay 80 1
sleep 0.3
xdotool mousemove --window "$debug" 32 12 mousedown 1
sleep 0.2
xdotool mousemove --window "$window" 600 420
sleep 0.3
for step in 1 2 3; do
    xdotool mousemove_relative 5 5
    sleep 0.1
done
e2e_expect "pointer during the drag" grabbed "$("$PROBE")"
xdotool mouseup 1
for i in $(seq 30); do
    [ "$("$PROBE")" = free ] && break
    sleep 0.1
done
e2e_expect "pointer after the button was released" free "$("$PROBE")"
# No drag starts again by itself afterwards.
sleep 1
e2e_expect "pointer a second later" free "$("$PROBE")"

# The dashboard still takes clicks: "Debug Window" raises the debug window again.
xdotool mousemove --window "$window" 68 492 click 1
sleep 0.3
above "$window" "$debug" || e2e_fail "the debug window is not above the dashboard after the drag"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "PASS"
