#!/usr/bin/env bash
# With no complete DATA packet the watchdog ends the program with status 3 after 17 ticks of
# one second; an INIT does not feed it.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
pg_require_display

e2e_start pidgrid
started=$SECONDS
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init '1;%RPM%;"Engine Speed";7;')"
pg_wait_exit "$E2E_PID" 60
e2e_expect "exit status" 3 "$PG_STATUS"
elapsed=$((SECONDS - started))
[ "$elapsed" -ge 15 ] || e2e_fail "ended after $elapsed s, before 17 ticks could pass"
echo "PASS (ended after about $elapsed s)"
