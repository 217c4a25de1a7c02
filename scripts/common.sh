# Shared by run.sh, test.sh and the benchmark and soak scripts: installs what is missing, builds,
# and starts what they measure against.

# Debian packages the project needs, each for a reason the README gives.
KAVRO_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libxcb1-dev libxcb-xinput-dev libxcb-render0-dev
    xvfb xauth xdotool x11-utils imagemagick
    openbox wmctrl
    weston xwayland qt6-wayland
    libmosquitto-dev mosquitto openssl
    fonts-liberation fonts-dejavu-core
    librsvg2-bin appstream desktop-file-utils dpkg-dev locales
)

kavro_missing_packages() {
    local missing=() package
    for package in "${KAVRO_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    echo "${missing[@]:-}"
}

kavro_install_packages() {
    local missing
    missing=$(kavro_missing_packages "$@")
    [ -z "$missing" ] && return 0
    echo "Installing missing packages: $missing"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then sudo=(sudo); else
            echo "error: these packages are missing and I am not root to install them: $missing" >&2
            exit 1
        fi
    fi
    # shellcheck disable=SC2086
    if ! { "${sudo[@]}" apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends $missing; }; then
        echo "error: could not install: $missing (install them with apt-get and try again)" >&2
        exit 1
    fi
}

# kavro_configure BUILD_DIR [cmake options...]
kavro_configure() {
    local dir=$1
    shift
    cmake -S "$KAVRO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# kavro_build BUILD_DIR [cmake options...]: configures and builds everything.
kavro_build() {
    kavro_configure "$@"
    cmake --build "$1"
}

# kavro_start_xvfb [NUMBER]: starts a private X server, on display NUMBER or the first free one
# from :90, for programs that need a real one; sets DISPLAY. Returns once the server takes
# clients: its socket file appears before it listens. The server does not reset when its last
# client leaves, as it would by default: a client that came during the reset, such as a window
# manager started while a probe of it had just disconnected, was turned away.
# kavro_free_port: prints a port of 127.0.0.1 that nothing listens on.
kavro_free_port() {
    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# kavro_start_mosquitto DIR PORT [CPU] [NODELAY]: a Mosquitto broker of our own (never the
# system's service) on 127.0.0.1:PORT, its configuration and log in DIR, pinned to CPU if given
# (or empty), sending each message at once unless NODELAY is false (Mosquitto's own default);
# waits until it listens (5 s at most, else returns 1) and sets KAVRO_MOSQUITTO_PID.
kavro_start_mosquitto() {
    local dir=$1 port=$2 pin=() mosquitto i
    [ -n "${3:-}" ] && pin=(taskset -c "$3")
    mosquitto=$(PATH=$PATH:/usr/sbin command -v mosquitto) || return 1
    # Started as root the broker would become the user 'mosquitto', who cannot read DIR.
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay %s\nuser %s\n' \
        "$port" "${4:-true}" "$(id -un)" >"$dir/mosquitto.conf"
    "${pin[@]}" "$mosquitto" -c "$dir/mosquitto.conf" >>"$dir/mosquitto.log" 2>&1 &
    KAVRO_MOSQUITTO_PID=$!
    for i in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

kavro_start_xvfb() {
    local display candidates ready
    if [ -n "${1:-}" ]; then candidates=$1; else candidates=$(seq 90 120); fi
    ready=$(mktemp /tmp/kavro-xvfb.XXXXXX)
    for display in $candidates; do
        if [ -z "${1:-}" ] && { [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; }; then
            continue
        fi
        # The server writes its display number to descriptor 3 once it takes clients, and ends
        # when another has taken the display since the test above.
        Xvfb ":$display" -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
        KAVRO_XVFB_PID=$!
        for _ in $(seq 100); do
            [ -s "$ready" ] && break
            kill -0 "$KAVRO_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        if [ -s "$ready" ]; then
            rm -f "$ready"
            export DISPLAY=":$display"
            return 0
        fi
        kill "$KAVRO_XVFB_PID" 2>/dev/null || true
        KAVRO_XVFB_PID=
    done
    rm -f "$ready"
    echo "error: Xvfb did not start on a free display" >&2
    exit 1
}

# kavro_start_openbox LOG: starts the window manager on $DISPLAY, its output going to LOG, and
# waits until it manages windows; sets KAVRO_WM_PID. Returns 1 when it does not come up.
kavro_start_openbox() {
    openbox --sm-disable >"$1" 2>&1 &
    KAVRO_WM_PID=$!
    for _ in $(seq 100); do
        wmctrl -m >/dev/null 2>&1 && return 0
        kill -0 "$KAVRO_WM_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill "$KAVRO_WM_PID" 2>/dev/null || true
    KAVRO_WM_PID=
    return 1
}

# kavro_resident_kib PID: the process's resident memory (VmRSS) in KiB, 0 when it is gone; the
# shell's one reader of it, as tests/lib/processmemory.h is the C++ one.
kavro_resident_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}

kavro_stop_xvfb() {
    [ -n "${KAVRO_XVFB_PID:-}" ] && kill "$KAVRO_XVFB_PID" 2>/dev/null || true
}
