#!/usr/bin/env bash
# An INIT without ';' shows its message box; once the box is dismissed the program ends with
# status 2, and the host, which waited for the packet's result, loses its connection.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
e2e_require_display

e2e_start pidgrid
"$KAVRO_HOST" send --to pidgrid --timeout 30000 init "3" >"$E2E_DIR/host.out" 2>&1 &
host=$!

box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
pg_shot "$box" "$PG_SHOTS/pidgrid_init_error_box.png"
sleep 1
kill -0 "$E2E_PID" || e2e_fail "the program ended before its box was dismissed"
kill -0 "$host" || e2e_fail "the host got an answer while the box was open"

pg_keys "$box" Return
pg_wait_exit "$E2E_PID" 10
e2e_expect "exit status" 2 "$PG_STATUS"
host_status=0
wait "$host" || host_status=$?
e2e_expect "kavro-host status (connection lost)" 4 "$host_status"
echo PASS
