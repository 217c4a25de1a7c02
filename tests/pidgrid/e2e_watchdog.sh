#!/usr/bin/env bash
# With no complete DATA packet the watchdog ends the program with status 3 after 17 ticks of
# one second, and says so in one line on standard error; an INIT does not feed it. While the
# "saved" box of a SAVE packet holds the host's reply the host is waiting, not silent: the box
# may stay open past 17 s, and the layout is saved once it is dismissed.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
e2e_require_display

e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init '1;%RPM%;"Engine Speed";7;')"

"$KAVRO_HOST" send --to pidgrid --timeout 60000 save '' >"$E2E_DIR/save.out" 2>&1 &
host=$!
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
sleep 20
kill -0 "$E2E_PID" 2>/dev/null ||
    e2e_fail "the program ended while the saved box held the host: $(cat "$E2E_DIR/pidgrid/stderr")"
pg_keys "$box" Return
wait "$host" || e2e_fail "SAVE: $(cat "$E2E_DIR/save.out")"
dismissed=$SECONDS
e2e_expect "SAVE result" 0 "$(cat "$E2E_DIR/save.out")"
ini="$E2E_DIR/pidgrid/kavrogauges_plon_pidgrid.ini"
grep -q '^\[%RPM%\]' "$ini" || e2e_fail "the layout was not saved after the box"

pg_wait_exit "$E2E_PID" 60
e2e_expect "exit status" 3 "$PG_STATUS"
elapsed=$((SECONDS - dismissed))
# The ticks before the box count, those while it was open do not.
[ "$elapsed" -ge 12 ] || e2e_fail "ended $elapsed s after the box, as if its 20 s had counted"
stderr=$(cat "$E2E_DIR/pidgrid/stderr")
e2e_expect "lines on standard error" 1 "$(grep -c . <<<"$stderr")"
grep -q "no complete DATA packet for 17 seconds" <<<"$stderr" ||
    e2e_fail "standard error says: $stderr"
echo "PASS (ended $elapsed s after the box was dismissed)"
