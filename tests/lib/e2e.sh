# Sourced by the end-to-end tests. Each test gets its own runtime directory (so its endpoints
# are its own) and its own copy of the programs (so their settings and log files are its own).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

: "${KAVRO_BUILD_DIR:?run the end-to-end tests through ctest}"
E2E_DIR=$(mktemp -d /tmp/kavro-e2e.XXXXXX)
export XDG_RUNTIME_DIR="$E2E_DIR/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
E2E_PIDS=()
# The X server and window manager a test starts for itself, if any.
KAVRO_XVFB_PID=
KAVRO_WM_PID=
E2E_WESTON_PID=
KAVRO_HOST="$KAVRO_BUILD_DIR/src/host/kavro-host"

e2e_teardown() {
    local pid
    for pid in "${E2E_PIDS[@]:-}"; do
        [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
    done
    [ -n "$KAVRO_WM_PID" ] && kill "$KAVRO_WM_PID" 2>/dev/null || true
    # The compositor stops its XWayland, which removes its lock file and socket.
    if [ -n "$E2E_WESTON_PID" ]; then
        kill "$E2E_WESTON_PID" 2>/dev/null || true
        wait "$E2E_WESTON_PID" 2>/dev/null || true
    fi
    # Xvfb is asked to stop rather than killed, so that it removes its lock file and socket.
    if [ -n "$KAVRO_XVFB_PID" ]; then
        kill "$KAVRO_XVFB_PID" 2>/dev/null || true
        wait "$KAVRO_XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$E2E_DIR"
}
trap e2e_teardown EXIT

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# e2e_start_desktop: an X server of the test's own with a window manager that draws frames and
# keeps stacking order (openbox); exports DISPLAY. Skips the test when a tool is missing.
e2e_start_desktop() {
    local tool
    for tool in Xvfb openbox wmctrl xdotool xprop; do
        command -v "$tool" >/dev/null || { echo "SKIP: needs $tool"; exit 77; }
    done
    kavro_start_xvfb
    kavro_start_openbox "$E2E_DIR/openbox.log" ||
        e2e_fail "the window manager did not start: $(cat "$E2E_DIR/openbox.log")"
}

# e2e_start_wayland_desktop: a headless Wayland compositor of the test's own (weston) with
# XWayland, as a Wayland desktop offers both; exports WAYLAND_DISPLAY and DISPLAY. Skips the test,
# saying why, when weston or XWayland is missing or does not come up.
e2e_start_wayland_desktop() {
    local tool log="$E2E_DIR/weston.log" display=
    for tool in weston Xwayland; do
        command -v "$tool" >/dev/null || { echo "SKIP: needs $tool"; exit 77; }
    done
    # XWayland's socket goes where an X server's does; a machine that never ran one lacks the
    # folder, and weston 10 then crashes.
    [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || {
        echo "SKIP: cannot create /tmp/.X11-unix for XWayland"
        exit 77
    }
    weston --backend=headless-backend.so --socket=kavro-wayland --xwayland --no-config \
        --idle-time=0 --width=1280 --height=1024 --log="$log" >/dev/null 2>&1 &
    E2E_WESTON_PID=$!
    for _ in $(seq 100); do
        # Until weston has written its log there is nothing to read, which is no failure.
        display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" 2>/dev/null || true)
        [ -n "$display" ] && [ -S "$XDG_RUNTIME_DIR/kavro-wayland" ] && break
        kill -0 "$E2E_WESTON_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$display" ]; then
        echo "SKIP: weston's headless backend with XWayland did not come up here: $(tail -n 5 "$log" 2>/dev/null)"
        exit 77
    fi
    export WAYLAND_DISPLAY=kavro-wayland DISPLAY=$display
    unset QT_QPA_PLATFORM
}

# e2e_require_display: gives the test an X server of its own, so that tests running side by side
# never cover each other's windows in a screenshot or take each other's pointer. Without Xvfb
# the display the test was started with is used, and without either the test is skipped.
e2e_require_display() {
    if command -v Xvfb >/dev/null; then
        kavro_start_xvfb
    fi
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    echo "SKIP: needs an X server (./test.sh starts one)"
    exit 77
}

# e2e_require_built PATH...: skips the test unless each of the build folder's executables is built.
e2e_require_built() {
    local exe
    for exe in "$@"; do
        if [ ! -x "$KAVRO_BUILD_DIR/$exe" ]; then
            echo "SKIP: $exe is not built"
            exit 77
        fi
    done
}

# e2e_start pidgrid|visual: copies the program into the test's folder, starts it, waits until
# its endpoint answers, and sets E2E_PID and E2E_EXE.
e2e_start() {
    local name=$1 exe
    case $name in
        pidgrid) exe="$KAVRO_BUILD_DIR/src/pidgrid/KavroGauges_Plon_Pidgrid" ;;
        visual) exe="$KAVRO_BUILD_DIR/src/visual/KavroGauges_Plon_Visual" ;;
        *) e2e_fail "unknown program $name" ;;
    esac
    mkdir -p "$E2E_DIR/$name"
    cp "$exe" "$E2E_DIR/$name/"
    E2E_EXE="$E2E_DIR/$name/$(basename "$exe")"
    e2e_launch "$XDG_RUNTIME_DIR/kavrogauges/$name.sock" "$E2E_DIR/$name" "$E2E_EXE"
}

# e2e_launch SOCKET DIR COMMAND...: starts COMMAND with its output in DIR/stdout and DIR/stderr,
# waits until it listens on SOCKET, and sets E2E_PID.
e2e_launch() {
    local socket=$1 dir=$2 i
    shift 2
    "$@" >"$dir/stdout" 2>"$dir/stderr" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    for i in $(seq 100); do
        [ -S "$socket" ] && return 0
        kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "$* exited at start: $(cat "$dir/stderr")"
        sleep 0.1
    done
    e2e_fail "$* did not open its endpoint"
}

# e2e_send PROGRAM TYPE TEXT: prints the program's result.
e2e_send() {
    "$KAVRO_HOST" send --to "$1" --timeout 10000 "$2" "$3"
}

# e2e_wait_for FILE TEXT SECONDS: waits until FILE holds TEXT, failing after SECONDS.
e2e_wait_for() {
    local i
    for i in $(seq $(($3 * 10))); do
        grep -qF "$2" "$1" && return 0
        sleep 0.1
    done
    e2e_fail "no '$2' in $1 after $3 s: $(cat "$1")"
}

# e2e_expect WHAT EXPECTED ACTUAL
e2e_expect() {
    [ "$2" = "$3" ] || e2e_fail "$1: expected '$2', got '$3'"
}

# e2e_wait_exit PID SECONDS: waits for the process to end; prints its exit status. Call it in the
# shell that started the process (redirect its output to a file): inside $(...) it runs in a
# subshell, which cannot collect a sibling's status.
e2e_wait_exit() {
    local pid=$1 limit=$2 i
    for i in $(seq $((limit * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            local status=0
            wait "$pid" || status=$?
            echo "$status"
            return 0
        fi
        sleep 0.1
    done
    e2e_fail "process $pid still running after $limit s"
}

# A window that was not found leaves an empty id, and xprop without one waits for a click on a
# window: the test would hang until its time-out instead of failing.
xprop() {
    [ "${1:-}" != -id ] || [ -n "${2:-}" ] || e2e_fail "xprop: no window id"
    command xprop "$@"
}

# e2e_window PID [TITLE]: the X window id of the program's visible window with exactly that
# title ("Kavro Gauges", the main window's, by default).
e2e_window() {
    local title=${2:-Kavro Gauges} id
    # By the clock rather than by tries: a search itself is slow on a busy machine.
    local end=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$end" ]; do
        id=$(xdotool search --all --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    e2e_fail "no window '$title' of process $1"
}

# e2e_screenshot WINDOW FILE: WINDOW is an id or "root". When import does not find the window
# in the tree it walks (a window of the tree may vanish under it on a busy server), it says so
# and then waits for a click to choose one: each try is cut short and tried again.
e2e_screenshot() {
    [ -n "$1" ] || e2e_fail "e2e_screenshot: no window id"
    local end=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$end" ]; do
        timeout 8 import -silent -window "$1" "$2" 2>"$E2E_DIR/import.err" && return 0
        sleep 0.2
    done
    e2e_fail "no screenshot of window $1: $(cat "$E2E_DIR/import.err")"
}
