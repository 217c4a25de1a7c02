#!/usr/bin/env bash
# on_xvfb.sh PROGRAM [ARGUMENTS...]: runs a Qt test on an X server of its own, through Qt's X11
# platform, and stops the server afterwards. Skips (77) without Xvfb.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$KAVRO_ROOT/scripts/common.sh"
command -v Xvfb >/dev/null || { echo "SKIP: needs Xvfb"; exit 77; }
kavro_start_xvfb
trap kavro_stop_xvfb EXIT
QT_QPA_PLATFORM=xcb "$@"
