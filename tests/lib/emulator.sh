# Sourced after e2e.sh by the end-to-end tests that drive the ELM327 emulator.
EMU="$KAVRO_BUILD_DIR/tests/elm327/elm327-emu"

# emu_start ARGS...: starts the emulator and waits until it is ready; sets EMU_AT and EMU_PID.
emu_start() {
    local out i
    out=$(mktemp "$E2E_DIR/emu.XXXXXX")
    "$EMU" "$@" >"$out" 2>&1 &
    EMU_PID=$!
    E2E_PIDS+=("$EMU_PID")
    for i in $(seq 100); do
        EMU_AT=$(sed -n 's/^ready //p' "$out")
        [ -n "$EMU_AT" ] && return 0
        kill -0 "$EMU_PID" 2>/dev/null || e2e_fail "the emulator ended: $(cat "$out")"
        sleep 0.1
    done
    e2e_fail "the emulator did not get ready: $(cat "$out")"
}

emu_stop() {
    kill "$EMU_PID" 2>/dev/null || true
    wait "$EMU_PID" 2>/dev/null || true
}
