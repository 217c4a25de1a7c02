#!/usr/bin/env bash
# Installs what is missing, builds, and starts both display programs.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh

kavro_install_packages
kavro_build build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running on a virtual X server."
    kavro_start_xvfb
fi

pids=()
cleanup() {
    kill "${pids[@]}" 2>/dev/null || true
    kavro_stop_xvfb
}
trap cleanup EXIT INT TERM

for program in build/src/visual/KavroGauges_Plon_Visual build/src/pidgrid/KavroGauges_Plon_Pidgrid; do
    if [ -x "$program" ]; then
        "$program" &
        pids+=($!)
    fi
done
echo "The display programs are running; feed them with build/src/host/kavro-host (Ctrl-C ends them)."
wait
