#!/usr/bin/env bash
# A layout that cannot be saved (here a directory stands where the file belongs) is reported in
# the error log and in a box that offers to try again: cancelling it leaves the program open,
# after closing the main window as after a SAVE packet, which is answered once the boxes are
# dismissed. Trying again once the way is clear saves and ends the program.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_layout_desktop.sh"
lay_start_desktop

e2e_start pidgrid
folder=$(dirname "$E2E_EXE")
ini="$folder/$LAY_INI_NAME"
log="$folder/kavrogauges_plon_pidgrid.log"
mkdir "$ini"
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
e2e_expect "DATA result" 1 "$(e2e_send pidgrid data '%RPM%,2500;%MPH%,55.5;%TPS%,12;%ECT%,90;')"

main=$(e2e_window "$E2E_PID" "Kavro Gauges")
wmctrl -i -c "$main"
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
grep -q "cannot save .*$LAY_INI_NAME" "$log" || e2e_fail "log: $(cat "$log" 2>&1)"
lay_keys "$box" Escape
sleep 0.5
kill -0 "$E2E_PID" || e2e_fail "the program ended although the user cancelled"
e2e_window "$E2E_PID" "Kavro Gauges" >/dev/null

"$KAVRO_HOST" send --to pidgrid --timeout 30000 save "" >"$E2E_DIR/save.out" 2>&1 &
host=$!
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
e2e_expect "log lines while the saved box is open" 1 "$(wc -l <"$log")"
lay_keys "$box" Return
for i in $(seq 50); do
    [ "$(wc -l <"$log")" -ge 2 ] && break
    sleep 0.1
done
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
kill -0 "$host" || e2e_fail "the host got its answer while the failed save's box was open"
lay_keys "$box" Escape
wait "$host" || e2e_fail "kavro-host: $(cat "$E2E_DIR/save.out")"
e2e_expect "SAVE result" 0 "$(cat "$E2E_DIR/save.out")"
e2e_expect "log lines after the SAVE" 2 "$(wc -l <"$log")"
kill -0 "$E2E_PID" || e2e_fail "the program ended after the failed SAVE"

wmctrl -i -c "$main"
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
rmdir "$ini"
lay_keys "$box" Return
pg_wait_exit "$E2E_PID" 20
e2e_expect "exit status after trying again" 0 "$PG_STATUS"
e2e_expect "sections saved" 4 "$(grep -c '^\[' "$ini")"
echo "PASS (the log: $(head -n 1 "$log"))"
