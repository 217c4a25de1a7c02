#!/usr/bin/env bash
# Both programs on a Wayland desktop that also runs XWayland, with Qt's Wayland plugin installed
# (which Qt would pick by itself): left to choose, they run on X11, with no warning, restore the
# stored layout and save it back. Forced onto Wayland they
# say once that positions and staying on top need X11, and a save keeps the stored positions
# although the compositor reports others. A platform that cannot be started ends the program
# with a message, not an abort. The compositor is weston's headless backend, which has no input
# devices (XWayland 22 even crashes on a synthetic pointer event there): the programs are closed
# by an X11 close request, and layout_round_trip shows the value windows, as no key press can.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_layout_desktop.sh"
e2e_require_built tests/x11_close_window tests/pidgrid/layout_round_trip
dpkg-query -W -f='${Status}' qt6-wayland 2>/dev/null | grep -q 'install ok installed' ||
    { echo "SKIP: needs qt6-wayland, Qt's Wayland plugin"; exit 77; }
e2e_start_wayland_desktop
CLOSE="$KAVRO_BUILD_DIR/tests/x11_close_window"
ROUND_TRIP="$KAVRO_BUILD_DIR/tests/pidgrid/layout_round_trip"

# layout ECT_LEFT ECT_TOP: a layout as the grid program writes it, every window where a Wayland
# compositor would not put it.
layout() {
    local section
    for section in "%RPM% 7 0 1 400 300 220 160" "%MPH% 12 0 2 40 520 174 150" \
        "%TPS% 3 2 1 700 60 200 120" "%ECT% 4 2 2 $1 $2 174 150"; do
        read -r name id x y left top width height <<<"$section"
        printf '[%s]\r\nID=%s\r\nXpos=%s\r\nYpos=%s\r\nTop=%s\r\nLeft=%s\r\nWidth=%s\r\nHeight=%s\r\n' \
            "$name" "$id" "$x" "$y" "$top" "$left" "$width" "$height"
        printf 'Threshhold=2600\r\nGoodColor=49152\r\nBadColor=224\r\nCEnabled=1\r\nFontColor=0\r\n'
        printf 'FontSize=15\r\nFontName=Arial\r\n'
    done
}
# stop PROGRAM: ends the program last started, and removes the endpoint it leaves behind, so
# that the next start waits for its own.
stop() {
    kill "$E2E_PID"
    wait "$E2E_PID" 2>/dev/null || true
    rm -f "$XDG_RUNTIME_DIR/kavrogauges/$1.sock"
}
# x11_windows PID: how many X11 windows of the process XWayland shows.
x11_windows() {
    xdotool search --all --onlyvisible --pid "$1" --name . 2>/dev/null | wc -l
}

# --- Left to choose: X11 through XWayland.
# (Weston's X11 window manager keeps no window on top and rewrites the state that asks for it:
# the desktop tests under openbox check that.)
e2e_start visual
e2e_window "$E2E_PID" >/dev/null
stop visual
e2e_expect "the dashboard's standard error" "" "$(cat "$E2E_DIR/visual/stderr")"

mkdir -p "$E2E_DIR/pidgrid"
ini="$E2E_DIR/pidgrid/$LAY_INI_NAME"
layout 900 700 >"$ini"
cp "$ini" "$E2E_DIR/stored.ini"
e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
pg_data
"$CLOSE" "$(e2e_window "$E2E_PID")" || e2e_fail "cannot ask the grid program to close"
pg_wait_exit "$E2E_PID" 20
e2e_expect "exit status after closing" 0 "$PG_STATUS"
e2e_expect "the grid program's standard error" "" "$(cat "$E2E_DIR/pidgrid/stderr")"
cmp "$E2E_DIR/stored.ini" "$ini" || e2e_fail "closing on X11 changed the layout: $(tr -d '\r' <"$ini")"

# Shown, each window is where it was stored, and the layout saved is the one read.
"$ROUND_TRIP" "$ini" "$PG_INIT" >"$E2E_DIR/x11.out" 2>"$E2E_DIR/x11.err" ||
    e2e_fail "layout_round_trip on X11: $(cat "$E2E_DIR/x11.err")"
e2e_expect "layout_round_trip's platform" "platform xcb" "$(head -n 1 "$E2E_DIR/x11.out")"
e2e_expect "Engine Speed shown" "Engine Speed 400 300 220 160" "$(grep '^Engine' "$E2E_DIR/x11.out")"
e2e_expect "Vehicle Speed shown" "Vehicle Speed 40 520 174 150" "$(grep '^Vehicle' "$E2E_DIR/x11.out")"
cmp "$E2E_DIR/stored.ini" "$ini" || e2e_fail "saving on X11 changed the layout: $(tr -d '\r' <"$ini")"

# --- Forced onto Wayland.
export QT_QPA_PLATFORM=wayland
notice="Window positions and always-on-top need X11; the stored positions are kept"
e2e_start pidgrid
e2e_expect "INIT result on Wayland" 1 "$(e2e_send pidgrid init "$PG_INIT")"
pg_data
e2e_expect "X11 windows of the grid program on Wayland" 0 "$(x11_windows "$E2E_PID")"
stop pidgrid
e2e_expect "notices of the grid program" 1 "$(grep -c "^KavroGauges_Plon_Pidgrid: $notice" "$E2E_DIR/pidgrid/stderr")"
e2e_start visual
stop visual
e2e_expect "notices of the dashboard" 1 \
    "$(grep -c '^KavroGauges_Plon_Visual: Staying on top needs X11' "$E2E_DIR/visual/stderr")"

# A window without a stored position keeps none.
layout -1 -1 >"$ini"
cp "$ini" "$E2E_DIR/stored.ini"
"$ROUND_TRIP" "$ini" "$PG_INIT" >"$E2E_DIR/wayland.out" 2>"$E2E_DIR/wayland.err" ||
    e2e_fail "layout_round_trip on Wayland: $(cat "$E2E_DIR/wayland.err")"
e2e_expect "layout_round_trip's platform" "platform wayland" "$(head -n 1 "$E2E_DIR/wayland.out")"
grep -q "$notice" "$E2E_DIR/wayland.err" || e2e_fail "no notice: $(cat "$E2E_DIR/wayland.err")"
echo "frames the compositor reports: $(tail -n +2 "$E2E_DIR/wayland.out" | paste -sd ';')"
cmp "$E2E_DIR/stored.ini" "$ini" || e2e_fail "saving on Wayland changed the layout: $(tr -d '\r' <"$ini")"

# --- A platform that cannot be started, as "wayland" without qt6-wayland.
QT_QPA_PLATFORM=wayland-kavro "$E2E_EXE" >/dev/null 2>"$E2E_DIR/none.err" && status=0 || status=$?
e2e_expect "exit status without the platform" 1 "$status"
grep -q '^KavroGauges_Plon_Visual: cannot start: the windowing platform "wayland-kavro" asked for by QT_QPA_PLATFORM cannot be started (on Debian Wayland needs the package qt6-wayland;' \
    "$E2E_DIR/none.err" || e2e_fail "no message: $(cat "$E2E_DIR/none.err")"
echo PASS
