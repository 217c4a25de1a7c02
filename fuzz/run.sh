#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, ASan and UBSan, and runs each for a bounded
# time (default 60 s each: ./fuzz/run.sh [SECONDS] [TARGET...]). The inputs that add coverage are
# merged into fuzz/corpus/<target>/; a crash is kept there too, as crash-<hash>, so that ctest
# replays it until it is mended.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh
kavro_install_packages clang libclang-rt-dev

seconds=${1:-60}
shift || true
kavro_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKAVRO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(find build-fuzz/fuzz -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi

status=0
for target in "${targets[@]}"; do
    corpus="fuzz/corpus/$target"
    work="build-fuzz/work/$target"
    mkdir -p "$corpus" "$work"
    echo "== $target for ${seconds}s"
    export QT_QPA_PLATFORM=offscreen
    if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$corpus/" \
        -print_final_stats=1 "$work" "$corpus" >"build-fuzz/work/$target.log" 2>&1; then
        status=1
    fi
    grep -E '^(stat::|Done|==[0-9]+==ERROR|SUMMARY)' "build-fuzz/work/$target.log" || true
    "build-fuzz/fuzz/$target" -merge=1 "$corpus" "$work" >/dev/null 2>&1
    echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
done
exit $status
