#!/usr/bin/env bash
# The dashboard end to end: the real program on an X server, fed by kavro-host. Checks the
# window's hints, the answers to packets, that the instruments move, the debug window, and the
# error box of a refused packet. Leaves a screenshot in the build folder (and in docs/ when
# KAVRO_UPDATE_DOCS=1).
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
e2e_require_display

SHOTS="$KAVRO_BUILD_DIR/screenshots"
mkdir -p "$SHOTS"

e2e_start visual
window=$(e2e_window "$E2E_PID")

# A second copy finds the endpoint taken and says so on one line.
status=0
"$E2E_EXE" 2>"$E2E_DIR/second.err" >/dev/null || status=$?
e2e_expect "second copy exit status" 1 "$status"
message=$(head -n 1 "$E2E_DIR/second.err")
[[ $message == "KavroGauges_Plon_Visual: another copy is already running"* ]] ||
    e2e_fail "second copy said: $(cat "$E2E_DIR/second.err")"

# Not resizable: the size hints pin the minimum and the maximum to the client size.
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'program specified minimum size: 886 by 586' <<<"$hints" || e2e_fail "no minimum size: $hints"
grep -q 'program specified maximum size: 886 by 586' <<<"$hints" || e2e_fail "no maximum size: $hints"
# No maximise button: the Motif functions (second field) leave out MWM_FUNC_MAXIMIZE (16).
motif=$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //')
IFS=', ' read -r -a motif_fields <<<"$motif"
(( motif_fields[0] & 1 )) || e2e_fail "Motif hints without functions: $motif"
(( (motif_fields[1] & 16) == 0 )) || e2e_fail "Motif hints allow maximising: $motif"
# Stays on top: the window asks for _NET_WM_STATE_ABOVE before it is mapped; a window manager
# keeps it in the state, and without one it stays as the window set it.
state=$(xprop -id "$window" _NET_WM_STATE)
grep -q '_NET_WM_STATE_ABOVE' <<<"$state" || e2e_fail "not marked to stay on top: $state"

# Centred on the screen.
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
eval "$(xdotool getwindowgeometry --shell "$window")"
e2e_expect "client size" "886x586" "${WIDTH}x${HEIGHT}"
(( X >= (screen_w - 886) / 2 - 40 && X <= (screen_w - 886) / 2 + 40 )) || e2e_fail "not centred across: $X"
(( Y >= (screen_h - 586) / 2 - 40 && Y <= (screen_h - 586) / 2 + 40 )) || e2e_fail "not centred down: $Y"

sleep 0.3
e2e_screenshot "$window" "$E2E_DIR/before.png"

e2e_expect "INIT" 1 "$(e2e_send visual init '3;%MPH%;"Vehicle Speed";1;%RPM%;"Engine Speed";2;%TPS%;Throttle;3;')"
e2e_expect "PARAMETER" 0 "$(e2e_send visual parameter 5)"
e2e_expect "SAVE" 0 "$(e2e_send visual save '')"
e2e_expect "private message" 0 "$("$KAVRO_HOST" post --to visual --timeout 10000 hide-all)"

# A minute of narrowband switching and wideband swing, so that the scopes have a history.
for i in $(seq 1 60); do
    if (( i * 37 % 8 < 4 )); then o2=$(( 120 + i * 53 % 90 )); else o2=$(( 780 + i * 29 % 100 )); fi
    afr=$(awk -v i="$i" 'BEGIN { printf "%.1f", 14.7 + 1.6 * sin(i / 5.0) }')
    e2e_expect "scope packet $i" 1 "$(e2e_send visual data "%HO1%,$o2;%LC1AFR%,$afr;")"
done
packet='%MPH%,47.5;%RPM%,2350;%MAF%,4200;%SPK%,28;%KRS%,0;%IGV%,14.1;%TPS%,22;%HO1%,640;%LC1AFR%,14.7;%LTF%,-2.3;%CGS%,3;'
e2e_expect "DATA" 1 "$(e2e_send visual data "$packet")"
e2e_expect "DATA with a bad last item" -1 "$(e2e_send visual data '%KRS%,0;%RPM%,fast;')"
sleep 0.3
e2e_screenshot "$window" "$E2E_DIR/after.png"
cp "$E2E_DIR/after.png" "$SHOTS/visual.png"
if [ "${KAVRO_UPDATE_DOCS:-}" = 1 ]; then
    cp "$E2E_DIR/after.png" "$KAVRO_SOURCE_DIR/docs/visual.png"
fi

colours=$(convert "$E2E_DIR/after.png" -format %k info:)
(( colours > 2000 )) || e2e_fail "the dashboard looks blank: $colours colours"

# region NAME X Y W H: how many pixels of the region changed with the data.
changed() {
    convert "$E2E_DIR/before.png" -crop "$4x$5+$2+$3" +repage "$E2E_DIR/a.png"
    convert "$E2E_DIR/after.png" -crop "$4x$5+$2+$3" +repage "$E2E_DIR/b.png"
    compare -metric AE "$E2E_DIR/a.png" "$E2E_DIR/b.png" null: 2>&1 || true
}
for region in "mph 24 188 289 277" "RPM 587 188 289 277" "maf 327 351 254 235" \
    "Spark 587 8 289 177" "volts 328 110 240 132" "TPS 24 511 297 66" \
    "o2sensor 328 267 97 70" "WBAFR 448 267 133 70" "ltft 353 27 120 77" "GearL 715 501 60 77"; do
    read -r name x y w h <<<"$region"
    diff=$(changed "$name" "$x" "$y" "$w" "$h")
    (( ${diff%%.*} > 30 )) || e2e_fail "$name did not move ($diff pixels changed)"
done
diff=$(changed KR 24 5 289 177)
e2e_expect "the knock meter stays at 0" 0 "${diff%%.*}"

# "Debug Window" shows the debug window.
xdotool mousemove --window "$window" 68 492 click 1
debug=$(e2e_window "$E2E_PID" "Kavro Gauges DEBUG")
eval "$(xdotool getwindowgeometry --shell "$debug")"
e2e_expect "debug window size" "426x223" "${WIDTH}x${HEIGHT}"

# A packet type above 2147483647 is refused with an error box; the host waits for it.
"$KAVRO_HOST" send --to visual --timeout 20000 4294967295 'x' >"$E2E_DIR/range.out" &
sender=$!
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Visual")
kill -0 "$sender" 2>/dev/null || e2e_fail "the host was answered while the error box was open"
xdotool windowfocus --sync "$box" key Return
wait "$sender" || e2e_fail "the refused packet got no answer"
e2e_expect "refused packet" 0 "$(cat "$E2E_DIR/range.out")"
e2e_expect "DATA after the error box" 1 "$(e2e_send visual data '%MPH%,30;')"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "PASS"
