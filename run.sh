#!/usr/bin/env bash
# Installs what is missing, builds, starts both display programs and feeds them a simulated drive.
# Without a desktop they run on a virtual X server and screenshots of both windows are written to
# ./screenshots/ every few seconds. Ctrl-C ends all of it.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh

SCREENSHOT_DIR="$KAVRO_ROOT/screenshots"
SCREENSHOT_SECONDS=5

kavro_install_packages
# Only what runs here is built, so the windows come long before the tests would be built. Ninja
# counts the steps as it goes.
echo "Building the two display programs and kavro-host in build/ (the first time takes minutes)."
kavro_configure build
cmake --build build --target KavroGauges_Plon_Pidgrid KavroGauges_Plon_Visual kavro-host

host=build/src/host/kavro-host
declare -A executables=(
    [pidgrid]=build/src/pidgrid/KavroGauges_Plon_Pidgrid
    [visual]=build/src/visual/KavroGauges_Plon_Visual
)
available=()
for name in pidgrid visual; do
    if [ -x "${executables[$name]}" ]; then
        available+=("$name")
    else
        echo "Not built yet: ${executables[$name]} (the $name program)."
    fi
done
if [ ${#available[@]} -eq 0 ]; then
    echo "error: neither display program is built, so there is nothing to show." >&2
    exit 1
fi

# Every process started from here on gets a process group of its own, so that Ctrl-C on the
# terminal reaches only kavro-host in the foreground: it stops and prints its summary, and then
# this script ends the programs and the virtual X server (which would otherwise die first).
set -m

headless=
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
    kavro_start_xvfb
    echo "No desktop: the programs run on the virtual X server $DISPLAY."
fi

declare -A pids=()
shooter=
cleanup() {
    trap - INT TERM
    local children=("${pids[@]}") pid
    if [ -n "$shooter" ]; then
        children+=("$shooter")
    fi
    for pid in "${children[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait "${children[@]}" 2>/dev/null || true
    kavro_stop_xvfb
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Whether a program's endpoint answers. A socket file alone may be one a killed program left
# behind, so kavro-host asks with a private message that no program acts on.
answers() {
    if [ -x "$host" ]; then
        "$host" post --to "$1" --timeout 1000 0 >/dev/null 2>&1
    elif [[ ${XDG_RUNTIME_DIR:-} == /* ]]; then
        [ -S "$XDG_RUNTIME_DIR/kavrogauges/$1.sock" ]
    else
        [ -S "${XDG_CACHE_HOME:-$HOME/.cache}/kavrogauges/$1.sock" ]
    fi
}

# Each program is started and waited for until its endpoint answers or it gives up (a copy of it
# that is already running makes it exit at once, with its reason on standard error).
running=()
for name in "${available[@]}"; do
    "${executables[$name]}" &
    pids[$name]=$!
    started=
    for _ in $(seq 100); do
        kill -0 "${pids[$name]}" 2>/dev/null || break
        if answers "$name"; then
            started=1
            break
        fi
        sleep 0.1
    done
    if [ -n "$started" ]; then
        running+=("$name")
    else
        echo "The $name program did not start."
    fi
done
if [ ${#running[@]} -eq 0 ]; then
    echo "error: no display program is running." >&2
    exit 1
fi

# Screenshots of each program's main window, replaced every few seconds. Windows overlap on a
# virtual screen without a window manager, so each one is raised before it is taken.
take_screenshots() {
    local sleeper='' name id
    trap '[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null; exit 0' TERM
    while :; do
        sleep "$SCREENSHOT_SECONDS" &
        sleeper=$!
        wait "$sleeper"
        for name in "${running[@]}"; do
            id=$(xdotool search --onlyvisible --pid "${pids[$name]}" --name '^Kavro Gauges$' \
                2>/dev/null | head -n 1) || true
            [ -n "$id" ] || continue
            xdotool windowraise "$id" 2>/dev/null || continue
            sleep 0.3
            import -silent -window "$id" "$SCREENSHOT_DIR/.$name.png" 2>/dev/null &&
                mv "$SCREENSHOT_DIR/.$name.png" "$SCREENSHOT_DIR/$name.png"
        done
    done
}
if [ -n "$headless" ]; then
    mkdir -p "$SCREENSHOT_DIR"
    take_screenshots &
    shooter=$!
    files=()
    for name in "${running[@]}"; do
        files+=("$SCREENSHOT_DIR/$name.png")
    done
    echo "Screenshots of the windows, renewed every $SCREENSHOT_SECONDS s: ${files[*]}"
fi

if [ ! -x "$host" ]; then
    echo "Not built yet: $host, so nothing feeds the programs. Ctrl-C ends them."
    wait
    exit 0
fi
targets=$(
    IFS=,
    echo "${running[*]}"
)
echo "Running: ${running[*]}, fed by a simulated drive ($host simulate). Ctrl-C ends all of it."
"$host" simulate --to "$targets"
