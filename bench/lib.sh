# Sourced by bench/run.sh and bench/profile.sh after scripts/common.sh: the private set-up in
# which the display programs are measured.

# bench_build TARGET...: configures the benchmark's build folder for speed and builds the targets.
bench_build() {
    BENCH_BUILD=${KAVRO_BENCH_BUILD:-build-bench}
    cmake -S "$KAVRO_ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BENCH_BUILD" --target "$@"
    export KAVRO_HOST="$KAVRO_ROOT/$BENCH_BUILD/src/host/kavro-host"
}

bench_cleanup() {
    kavro_stop_xvfb
    [ -n "${BENCH_WORK:-}" ] && rm -rf "$BENCH_WORK"
}

# bench_setup: a private X server (the first free display from :90, or :$KAVRO_BENCH_DISPLAY),
# runtime directory and folder for the programs' copies, all gone on exit. Sets DISPLAY,
# XDG_RUNTIME_DIR and BENCH_WORK.
bench_setup() {
    BENCH_WORK=$(mktemp -d /tmp/kavro-bench.XXXXXX)
    trap bench_cleanup EXIT
    kavro_start_xvfb "${KAVRO_BENCH_DISPLAY:-}"
    if ! xdpyinfo >/dev/null 2>&1; then
        echo "error: the X server $DISPLAY does not answer" >&2
        exit 1
    fi
    export XDG_RUNTIME_DIR="$BENCH_WORK/run"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# bench_copy pidgrid|visual: a copy of the program in a folder of its own, whose settings and log
# files go beside it; prints its path.
bench_copy() {
    local exe
    case $1 in
        pidgrid) exe=KavroGauges_Plon_Pidgrid ;;
        visual) exe=KavroGauges_Plon_Visual ;;
    esac
    mkdir -p "$BENCH_WORK/$1"
    cp "$BENCH_BUILD/src/$1/$exe" "$BENCH_WORK/$1/"
    echo "$BENCH_WORK/$1/$exe"
}

# bench_now: the wall-clock time in seconds, with nanoseconds.
bench_now() { date +%s.%N; }

# bench_cpu_ticks PID: the process's CPU time so far, in clock ticks.
bench_cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# bench_simulate visual|pidgrid|pidgrid-shown RATE SECONDS: starts a fresh copy of the program,
# feeds it `kavro-host simulate --rate RATE` and prints its CPU and the X server's over SECONDS,
# as shares of one core. For pidgrid-shown, every value window is shown (bench/show_all.sh) once
# the drive's INIT has come, and the measurement starts after that.
bench_simulate() {
    local program=${1%-shown} rate=$2 seconds=$3 exe pid feeder i windows=
    [ "$1" = pidgrid-shown ] && windows=27
    exe=$(bench_copy "$program")
    "$exe" >>"$BENCH_WORK/simulate-$program.log" 2>&1 &
    pid=$!
    for i in $(seq 100); do
        "$KAVRO_HOST" send --to "$program" --timeout 2000 parameter 0 >/dev/null 2>&1 && break
        sleep 0.1
    done
    "$KAVRO_HOST" simulate --to "$program" --rate "$rate" --duration $((seconds + 6)) --seed 80 \
        >"$BENCH_WORK/simulate.out" 2>&1 &
    feeder=$!
    sleep 2
    # The drive's value windows carry its PIDs' descriptions: every visible window of the
    # program, its main window included, is counted.
    if [ -n "$windows" ]; then
        KAVRO_BENCH_PID=$pid KAVRO_BENCH_WINDOWS=$((windows + 1)) KAVRO_BENCH_TITLES=. \
            "$KAVRO_ROOT/bench/show_all.sh"
    fi
    sleep 1
    local ticks=$(getconf CLK_TCK) p0 x0 p1 x1 t0 t1
    p0=$(bench_cpu_ticks "$pid") x0=$(bench_cpu_ticks "$KAVRO_XVFB_PID") t0=$(date +%s.%N)
    sleep "$seconds"
    p1=$(bench_cpu_ticks "$pid") x1=$(bench_cpu_ticks "$KAVRO_XVFB_PID") t1=$(date +%s.%N)
    wait "$feeder" || true
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    awk -v name="$1" -v rate="$rate" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$ticks" \
        -v t0="$t0" -v t1="$t1" -v summary="$(tail -n 1 "$BENCH_WORK/simulate.out")" \
        'BEGIN { printf "  %-14s %3d Hz  CPU %5.2f%%  (X server %5.2f%%)  %s\n", name, rate,
                 100 * p / hz / (t1 - t0), 100 * x / hz / (t1 - t0), summary }'
}

# bench_seconds SCRIPT FULL QUICK [ARG]: sets BENCH_SECONDS to FULL, or to QUICK with --quick;
# anything else is a usage error.
bench_seconds() {
    case "${4:-}" in
        "") BENCH_SECONDS=$2 ;;
        --quick) BENCH_SECONDS=$3 ;;
        *)
            echo "usage: bench/$1 [--quick]" >&2
            exit 2
            ;;
    esac
}
