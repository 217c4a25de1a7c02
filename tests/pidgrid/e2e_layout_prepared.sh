#!/usr/bin/env bash
# A settings file written beforehand, as the Windows program writes it (CRLF, 8-bit, the keys in
# their order), is taken as it stands: after INIT the PIDs are in its cells, not in the first
# free ones, and the windows have its frames, colours, threshold, checking and fonts. Closing
# without changes writes the same bytes back.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_layout_desktop.sh"
lay_start_desktop

# section ID Xpos Ypos Top Left Width Height Threshhold GoodColor BadColor CEnabled FontColor
# FontSize FontName, in the column-major order of the cells.
LAYOUT=(
    "%TPS% 3 0 7 0 0 176 175 0 0 0 0 0 15 Tahoma"
    "%MPH% 12 2 1 40 700 240 180 80 65280 255 1 16711680 10 Liberation Mono"
    "%ECT% 4 2 2 420 20 176 175 -1 16777215 16777215 0 0 15 Arial"
    "%RPM% 7 4 20 600 900 300 220 12.5 16776960 16711935 1 255 24 DejaVu Serif"
)
KEYS=(ID Xpos Ypos Top Left Width Height Threshhold GoodColor BadColor CEnabled FontColor FontSize)

e2e_start pidgrid
ini="$(dirname "$E2E_EXE")/$LAY_INI_NAME"
for entry in "${LAYOUT[@]}"; do
    read -r section rest <<<"$entry"
    printf '[%s]\r\n' "$section"
    read -r -a values <<<"$rest"
    for i in "${!KEYS[@]}"; do
        printf '%s=%s\r\n' "${KEYS[$i]}" "${values[$i]}"
    done
    printf 'FontName=%s\r\n' "${values[*]:${#KEYS[@]}}"
done >"$ini"
cp "$ini" "$E2E_DIR/prepared.ini"

# INIT comes at once, before the window manager may have framed the main window: the windows'
# sizes must not depend on it.
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
e2e_expect "DATA result" 1 "$(e2e_send pidgrid data '%RPM%,13;%MPH%,55.5;%TPS%,12;%ECT%,90;')"
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
lay_show_all "$main"

declare -A TITLE=([%RPM%]="Engine Speed" [%MPH%]="Vehicle Speed" [%TPS%]="Throttle Pos"
    [%ECT%]="Coolant Temp")
for entry in "${LAYOUT[@]}"; do
    read -r section _ _ _ top left width height _ <<<"$entry"
    window=$(e2e_window "$E2E_PID" "${TITLE[$section]}")
    read -r fl ft fw fh _ _ <<<"$(lay_geometry "$window")"
    e2e_expect "$section frame" "$left $top $width $height" "$fl $ft $fw $fh"
done

sleep 0.3
pg_shot "$main" "$PG_SHOTS/layout_prepared_grid.png"
rpm=$(e2e_window "$E2E_PID" "Engine Speed")
shot="$PG_SHOTS/layout_prepared_rpm.png"
pg_shot "$rpm" "$shot"
# Checking is on and 13 is over 12.5: the bad colour (magenta).
e2e_expect "Engine Speed background" "255,0,255" "$(pg_pixel "$shot" 5 60)"
# The value text is red and 24 points high (32 pixels at 96 dots per inch): its digits stand
# well over 20 pixels, where the design font's stand about 14.
red=$(convert "$shot" -crop +0+30 +repage -fill white -fuzz 20% +opaque red -trim -format '%h' info:)
[ "$red" -ge 20 ] || e2e_fail "red value text $red pixels high, expected the 24-point font"
mph=$(e2e_window "$E2E_PID" "Vehicle Speed")
pg_shot "$mph" "$E2E_DIR/mph.png"
e2e_expect "Vehicle Speed background (55.5 under 80)" "0,255,0" "$(pg_pixel "$E2E_DIR/mph.png" 5 60)"

lay_close "$E2E_PID"
e2e_expect "exit status after closing" 0 "$PG_STATUS"
cmp "$ini" "$E2E_DIR/prepared.ini" || {
    diff <(tr -d '\r' <"$E2E_DIR/prepared.ini") <(tr -d '\r' <"$ini") >&2
    e2e_fail "closing changed the layout"
}
echo "PASS (screenshots in $PG_SHOTS)"
