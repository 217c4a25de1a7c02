#!/usr/bin/env bash
# Profiles one display program while the host sends it 60-item DATA packets back to back, set up
# as in bench/run.sh (for the grid program: 60 PIDs, every value window shown, checking on).
#   ./bench/profile.sh visual|pidgrid [SECONDS]
# Records with perf (Debian's linux-perf, installed when missing) into bench-<program>.perf.data
# in the build folder, and prints the functions that take the most time, callees included.
set -euo pipefail
KAVRO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$KAVRO_ROOT"
source scripts/common.sh
source bench/lib.sh

program=${1:-}
seconds=${2:-5}
case $program in
    visual) target=KavroGauges_Plon_Visual extra=() ;;
    pidgrid) target=KavroGauges_Plon_Pidgrid extra=(--after-init "$KAVRO_ROOT/bench/show_all.sh") ;;
    *)
        echo "usage: bench/profile.sh visual|pidgrid [SECONDS]" >&2
        exit 2
        ;;
esac

kavro_install_packages linux-perf
bench_build kavro-bench kavro-host "$target"
bench_setup

data="$KAVRO_ROOT/$BENCH_BUILD/bench-$program.perf.data"
record="perf record -q -F 999 --call-graph dwarf,16384 -o '$data' -p \$KAVRO_BENCH_PID"
"$BENCH_BUILD/bench/kavro-bench" run --program "$program" --exe "$(bench_copy "$program")" \
    --packets 2000 --total 4000 --launches 0 "${extra[@]}" \
    --profile "$record -- sleep $seconds" >/dev/null
echo "perf data: $data"
perf report -i "$data" --children --sort symbol -g none --percent-limit 2 --stdio 2>/dev/null |
    grep -v '^#' | grep -v '^$' | head -80
