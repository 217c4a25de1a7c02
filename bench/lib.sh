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
