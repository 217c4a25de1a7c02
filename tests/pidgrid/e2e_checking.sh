#!/usr/bin/env bash
# A shown value window takes its colours and threshold from its own commands; after
# `kavro-host post checking-on` a value over the threshold turns it to its bad colour and a
# value at or below it to its good colour.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
e2e_require_display

data() { e2e_expect "DATA result" 1 "$(e2e_send pidgrid data "$1")"; }

e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
data '%RPM%,2500;'
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
pg_keys "$main" Menu Down Down Return
rpm=$(e2e_window "$E2E_PID" "Engine Speed")

# The window's own menu: Hide All, Set Good Color, Set Bad Color, Set Font, Set Threshhold,
# Enable Checking (separators are skipped). The colour dialog's HTML field is on Alt+H.
pg_keys "$rpm" Menu Down Down Return
dialog=$(e2e_window "$E2E_PID" "Select Color")
pg_keys "$dialog" alt+h
pg_type "$dialog" '#00c000'
pg_keys "$dialog" Return
data '%RPM%,2500;'

pg_keys "$rpm" Menu Down Down Down Return
dialog=$(e2e_window "$E2E_PID" "Select Color")
pg_keys "$dialog" alt+h
pg_type "$dialog" '#e00000'
pg_keys "$dialog" Return
data '%RPM%,2500;'

pg_keys "$rpm" Menu Down Down Down Down Down Return
box=$(e2e_window "$E2E_PID" "Threshhold")
pg_type "$box" '2600'
pg_keys "$box" Return
data '%RPM%,2500;'

# Checking is still off: the window keeps its first colour.
pg_shot "$rpm" "$E2E_DIR/off.png"
before=$(pg_pixel "$E2E_DIR/off.png" 5 60)
[ "$before" != "0,192,0" ] && [ "$before" != "224,0,0" ] || e2e_fail "coloured while checking is off: $before"

e2e_expect "post checking-on" 0 "$("$KAVRO_HOST" post --to pidgrid --timeout 10000 checking-on)"
data '%RPM%,2600;'
sleep 0.3
pg_shot "$rpm" "$E2E_DIR/good.png"
e2e_expect "colour at the threshold" "0,192,0" "$(pg_pixel "$E2E_DIR/good.png" 5 60)"

data '%RPM%,2601;'
sleep 0.3
pg_shot "$rpm" "$PG_SHOTS/pidgrid_bad_colour.png"
e2e_expect "colour over the threshold" "224,0,0" "$(pg_pixel "$PG_SHOTS/pidgrid_bad_colour.png" 5 60)"
echo PASS
