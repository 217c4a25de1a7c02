#!/usr/bin/env bash
# INIT and DATA are answered 1 and shown in the grid; "Show All" of the grid's pop-up menu
# shows every PID's window with its description and value.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
e2e_require_display

e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
e2e_expect "DATA result" 1 "$(e2e_send pidgrid data '%RPM%,2500;%MPH%,55.5;%TPS%,12;%ECT%,90;')"

main=$(e2e_window "$E2E_PID" "Kavro Gauges")
sleep 0.3
pg_shot "$main" "$PG_SHOTS/pidgrid_grid.png"
# Client (0,0) is the menu bar; the grid sits below it: a description cell, a value cell and
# the header row.
shot="$PG_SHOTS/pidgrid_grid.png"
e2e_expect "description column colour" "195,248,253" "$(pg_pixel "$shot" 100 100)"
e2e_expect "value column colour" "249,240,140" "$(pg_pixel "$shot" 250 100)"
e2e_expect "header colour" "234,232,227" "$(pg_pixel "$shot" 20 38)"

# The grid has the focus: the menu key opens its pop-up menu, whose second item is "Show All".
pg_keys "$main" Menu Down Down Return
for title in "Engine Speed" "Vehicle Speed" "Throttle Pos" "Coolant Temp"; do
    e2e_window "$E2E_PID" "$title" >/dev/null
done
rpm=$(e2e_window "$E2E_PID" "Engine Speed")
pg_shot "$rpm" "$PG_SHOTS/pidgrid_window.png"
e2e_screenshot root "$PG_SHOTS/pidgrid_show_all.png"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "PASS (screenshots in $PG_SHOTS)"
