#!/usr/bin/env bash
# A layout that cannot be saved (here a directory stands where the file belongs) is reported in
# the error log and the program goes on: closing the main window leaves it open, a SAVE packet
# is answered after its "saved" box. Once the way is clear, closing saves and ends the program.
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
for i in $(seq 50); do
    [ -s "$log" ] && break
    sleep 0.1
done
[ -s "$log" ] || e2e_fail "the failed save was not logged"
kill -0 "$E2E_PID" || e2e_fail "the program ended although its layout was not saved"
e2e_window "$E2E_PID" "Kavro Gauges" >/dev/null
grep -q "cannot save .*$LAY_INI_NAME" "$log" || e2e_fail "log: $(cat "$log")"

"$KAVRO_HOST" send --to pidgrid --timeout 30000 save "" >"$E2E_DIR/save.out" 2>&1 &
host=$!
box=$(e2e_window "$E2E_PID" "KavroGauges_Plon_Pidgrid")
e2e_expect "log lines while the box is open" 1 "$(wc -l <"$log")"
lay_keys "$box" Return
wait "$host" || e2e_fail "kavro-host: $(cat "$E2E_DIR/save.out")"
e2e_expect "SAVE result" 0 "$(cat "$E2E_DIR/save.out")"
e2e_expect "log lines after the SAVE" 2 "$(wc -l <"$log")"
kill -0 "$E2E_PID" || e2e_fail "the program ended after the failed SAVE"

rmdir "$ini"
lay_close "$E2E_PID"
e2e_expect "exit status after closing" 0 "$PG_STATUS"
e2e_expect "sections saved" 4 "$(grep -c '^\[' "$ini")"
echo "PASS (the log: $(head -n 1 "$log"))"
