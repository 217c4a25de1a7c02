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

# bench_cpu_ns PID: the CPU time of the process's threads so far, in nanoseconds, from the
# scheduler's own accounting: /proc/PID/stat counts clock ticks, 10 ms each, which at 3 Hz is a
# good part of what is measured. A thread that ends between two readings takes its time with it;
# the programs measured here keep their threads.
bench_cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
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
    local p0 x0 p1 x1 t0 t1
    p0=$(bench_cpu_ns "$pid") x0=$(bench_cpu_ns "$KAVRO_XVFB_PID") t0=$(date +%s.%N)
    sleep "$seconds"
    p1=$(bench_cpu_ns "$pid") x1=$(bench_cpu_ns "$KAVRO_XVFB_PID") t1=$(date +%s.%N)
    wait "$feeder" || true
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    local share xshare
    read -r share xshare <<<"$(bench_share "$p0" "$p1" "$x0" "$x1" "$t0" "$t1")"
    printf '  %-14s %3d Hz  CPU %5s%%  (X server %5s%%)  %s\n' "$1" "$rate" "$share" "$xshare" \
        "$(tail -n 1 "$BENCH_WORK/simulate.out")"
}

# bench_pin CPU: from now on the private X server runs on CPU alone, as the programs measured
# beside it will: "${BENCH_PIN[@]}" COMMAND runs a command there (taskset execs it, so that $!
# of a command started in the background is the command's own process). Figures of one run
# then share one core's clock and caches.
BENCH_PIN=()
bench_pin() {
    BENCH_PIN=(taskset -c "$1")
    taskset -pc "$1" "$KAVRO_XVFB_PID" >/dev/null
}

# bench_share P0 P1 X0 X1 T0 T1: the program's and the X server's CPU between two readings, as
# "program% X%" of one core.
bench_share() {
    awk -v p=$(($2 - $1)) -v x=$(($4 - $3)) -v t=1000000000 -v s0="$5" -v s1="$6" \
        'BEGIN { printf "%.2f %.2f\n", 100 * p / t / (s1 - s0), 100 * x / t / (s1 - s0) }'
}

# bench_grid_paint RATE SECONDS flips|numbers [--perf]: the grid program painting at a host's
# pace: an INIT of 60 PIDs whose layout gives their value windows two colours (a good one at or
# below 0, a bad one above), all 60 windows shown (bench/show_all.sh), checking on, then a
# replayed log of 60-item DATA packets at RATE per second in which every value changes with
# every packet; with "flips" every value also crosses 0 with every packet. Prints the
# program's and the X server's CPU over SECONDS as "program% X%" of one core, then how late the
# replay ended (s), the program's resident memory (KiB) and its task switches per second (all
# threads, voluntary and forced together). --perf records `perf record --call-graph dwarf` of the
# program into <build>/bench-grid-paint.perf.data; --callgrind runs it under valgrind's callgrind,
# collecting over the measured part only, into <build>/bench-grid-paint.callgrind.
bench_grid_paint() {
    local rate=$1 seconds=$2 mode=$3 record=${4:-} exe log pid replay start end p0 x0 p1 x1 rss late
    local wrap=() s0 s1
    exe=$(bench_copy pidgrid)
    [ "$record" = --callgrind ] && wrap=(valgrind -q --tool=callgrind --instr-atstart=no
        "--callgrind-out-file=$BENCH_BUILD/bench-grid-paint.callgrind")
    for i in $(seq 60); do
        printf '[%%B%d%%]\r\nThreshhold=0\r\nGoodColor=8454016\r\nBadColor=8421631\r\n' "$i"
        printf 'CEnabled=1\r\nFontColor=0\r\nFontSize=15\r\nFontName=Arial\r\n'
    done >"$(dirname "$exe")/kavrogauges_plon_pidgrid.ini"

    # The log: a warm-up of 8 s for the windows to be shown, the measured part, 2 s to spare.
    log="$BENCH_WORK/drive.csv"
    awk -v rate="$rate" -v seconds="$seconds" -v flips="$([ "$mode" = flips ] && echo 1 || echo 0)" 'BEGIN {
        line = "Time (s)"
        for (i = 1; i <= 60; i++) line = line ",Bench value " i " (%B" i "%)"
        print line
        rows = int((seconds + 10) * rate)
        for (k = 0; k < rows; k++) {
            sign = flips && k % 2 ? -1 : 1
            line = sprintf("%.4f", k / rate)
            for (i = 1; i <= 60; i++) line = line "," sprintf("%.2f", sign * (i + (k % 1000) / 100))
            print line
        }
    }' >"$log"

    rm -f "$XDG_RUNTIME_DIR/kavrogauges/pidgrid.sock"
    "${BENCH_PIN[@]}" "${wrap[@]}" "$exe" >"$BENCH_WORK/pidgrid.out" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        [ -S "$XDG_RUNTIME_DIR/kavrogauges/pidgrid.sock" ] && break
        sleep 0.1
    done
    local replay_start
    replay_start=$(bench_now)
    "${BENCH_PIN[@]}" "$KAVRO_HOST" replay --to pidgrid "$log" >"$BENCH_WORK/replay.out" 2>&1 &
    replay=$!
    KAVRO_BENCH_PID=$pid bash "$KAVRO_ROOT/bench/show_all.sh"
    sleep "$(awk -v s="$replay_start" -v n="$(bench_now)" 'BEGIN { w = s + 8 - n; print (w > 0 ? w : 0) }')"

    p0=$(bench_cpu_ns "$pid") x0=$(bench_cpu_ns "$KAVRO_XVFB_PID") start=$(bench_now)
    s0=$(bench_switches "$pid")
    case $record in
        --perf)
            perf record --call-graph dwarf -F 499 -p "$pid" -o "$BENCH_BUILD/bench-grid-paint.perf.data" \
                -- sleep "$seconds" 2>/dev/null
            ;;
        --callgrind)
            callgrind_control -i on "$pid" >/dev/null
            sleep "$seconds"
            callgrind_control -i off "$pid" >/dev/null
            ;;
        *) sleep "$seconds" ;;
    esac
    s1=$(bench_switches "$pid")
    p1=$(bench_cpu_ns "$pid") x1=$(bench_cpu_ns "$KAVRO_XVFB_PID") end=$(bench_now)
    rss=$(kavro_resident_kib "$pid")
    wait "$replay" || { echo "replay failed: $(cat "$BENCH_WORK/replay.out")" >&2; return 1; }
    kill -0 "$pid" 2>/dev/null || { echo "the grid program ended: $(cat "$BENCH_WORK/pidgrid.out")" >&2; return 1; }
    # The log's last row is due seconds + 10 s after the replay's start (less its check of the file).
    late=$(awk -v end="$(bench_now)" -v start="$replay_start" -v s="$seconds" 'BEGIN { printf "%.1f", end - start - s - 10 }')
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(bench_share "$p0" "$p1" "$x0" "$x1" "$start" "$end") $late $rss" \
        "$(awk -v s=$((s1 - s0)) -v t0="$start" -v t1="$end" 'BEGIN { printf "%.0f", s / (t1 - t0) }')"
}

# bench_switches PID: the task switches of all the process's threads so far, voluntary and forced.
bench_switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# bench_calls FILE NAME: how often functions whose name holds NAME were called, in a callgrind
# output.
bench_calls() {
    awk -v want="$2" '
        /^c?fn=\(/ {
            id = $1; sub(/^c?fn=/, "", id); sub(/\).*/, ")", id)
            rest = $0; sub(/^c?fn=\([0-9]+\) ?/, "", rest)
            if (rest != "") name[id] = rest
            if ($0 ~ /^cfn=/) cur = id
        }
        /^calls=/ { split($1, a, "="); if (index(name[cur], want)) n += a[2] }
        END { print n + 0 }' "$1"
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
