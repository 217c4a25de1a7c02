#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh

kavro_install_packages
kavro_build build -DKAVRO_WERROR=ON

kavro_start_xvfb
trap kavro_stop_xvfb EXIT
ctest --test-dir build --output-on-failure -j2 "$@"
