#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh              the normal build, warnings as errors
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# Further arguments go to ctest (for example -R tst_fields).
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh

build=build
options=(-DKAVRO_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
    shift
    build=build-asan
    options+=(-DKAVRO_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS="suppressions=$KAVRO_ROOT/tests/lsan.supp:print_suppressions=0"
fi

kavro_install_packages
kavro_build "$build" "${options[@]}"

kavro_start_xvfb
trap kavro_stop_xvfb EXIT
ctest --test-dir "$build" --output-on-failure -j2 "$@"
