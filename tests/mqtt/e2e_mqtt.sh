#!/usr/bin/env bash
# A simulated drive published to a broker of the test's own, and fed from it into both real
# programs by a viewer that joins late: it gets the INIT at once; the broker is killed and
# restarted mid-drive and the flow resumes; the publisher is killed and the viewer says so.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"

e2e_require_built src/pidgrid/KavroGauges_Plon_Pidgrid src/visual/KavroGauges_Plon_Visual
PATH=$PATH:/usr/sbin command -v mosquitto >/dev/null || { echo "SKIP: needs mosquitto"; exit 77; }
e2e_require_display

port=$(kavro_free_port) || e2e_fail "no free port found"
broker=
start_broker() {
    kavro_start_mosquitto "$E2E_DIR" "$port" ||
        e2e_fail "the broker did not start: $(cat "$E2E_DIR/mosquitto.log")"
    broker=$KAVRO_MOSQUITTO_PID
    E2E_PIDS+=("$broker")
}

start_broker
e2e_start pidgrid
e2e_start visual
url=mqtt://127.0.0.1:$port/e2e/car

# The publisher alone, no program of its own.
"$KAVRO_HOST" simulate --publish "$url" --rate 20 --seed 7 >"$E2E_DIR/publisher.out" \
    2>"$E2E_DIR/publisher.err" &
publisher=$!
E2E_PIDS+=("$publisher")
e2e_wait_for "$E2E_DIR/publisher.err" "connected to the broker" 10
sleep 1
"$KAVRO_HOST" subscribe "$url" >"$E2E_DIR/viewer.out" 2>"$E2E_DIR/viewer.err" &
viewer=$!
E2E_PIDS+=("$viewer")
e2e_wait_for "$E2E_DIR/viewer.err" "connected to the broker" 10
sleep 2

kill -9 "$broker"
wait "$broker" 2>/dev/null || true
e2e_wait_for "$E2E_DIR/viewer.err" "lost the broker" 10
start_broker
e2e_wait_for "$E2E_DIR/publisher.err" "is back" 15
e2e_wait_for "$E2E_DIR/viewer.err" "is back" 15
sleep 3

# As a crash would end it: the broker sends the publisher's will.
kill -9 "$publisher"
e2e_wait_for "$E2E_DIR/viewer.err" "the publisher on e2e/car went offline" 10
kill -INT "$viewer"
e2e_wait_exit "$viewer" 10 >"$E2E_DIR/viewer-status"
e2e_expect "subscribe's exit status" 0 "$(cat "$E2E_DIR/viewer-status")"

summary=$(cat "$E2E_DIR/viewer.out")
[[ $summary =~ ^subscribe:\ ([0-9]+)\ packets ]] || e2e_fail "no headline in: $summary"
packets=${BASH_REMATCH[1]}
# About 2 s of data before the broker went away, 3 s and more after it came back.
[ "$packets" -ge 80 ] || e2e_fail "too few packets came through the broker: $summary"
for program in pidgrid visual; do
    line=$(grep "^$program: " <<<"$summary") || e2e_fail "no line for $program in: $summary"
    # The INIT once (the same INIT sent again after the restart is not passed on), then the data.
    e2e_expect "$program's summary" "$program: $((packets + 1)) sent, $((packets + 1)) answered 1" \
        "$line"
done
grep -q "lost once" <<<"$summary" || e2e_fail "the viewer did not count the lost broker: $summary"
echo PASS
