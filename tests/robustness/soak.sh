#!/usr/bin/env bash
# The soak: a simulated drive into both programs for a long while (an hour by default), with
# each program's resident memory and open descriptors sampled every minute. It passes when both
# programs are still running at the end, every packet was answered 1, and memory and
# descriptors stayed flat once the programs had settled (their debug logs full, after three
# minutes).
#
#   tests/robustness/soak.sh [--minutes N] [--rate HZ] [--interval SECONDS] [--build DIR]
#
# Not part of ctest: it takes an hour. The programs run on the offscreen platform unless
# QT_QPA_PLATFORM says otherwise; the samples go to standard output as a table.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

minutes=60
rate=50
interval=60
build="$root/build"
# Past the settling, the debug logs are full and the heaps have their shape: what grows beyond
# this is a leak (an hour at 50 Hz is 180,000 packets per program).
max_growth_kib=4096
settle_seconds=180

usage() {
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --minutes) minutes=$2; shift 2 ;;
        --rate) rate=$2; shift 2 ;;
        --interval) interval=$2; shift 2 ;;
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        *) usage ;;
    esac
done
[[ $minutes =~ ^[0-9]+$ && $minutes -gt 0 && $interval =~ ^[0-9]+$ && $interval -gt 0 ]] || usage

export KAVRO_BUILD_DIR=$build KAVRO_SOURCE_DIR=$root
source "$root/scripts/common.sh"
source "$root/tests/lib/e2e.sh"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

e2e_start visual
visual=$E2E_PID
e2e_start pidgrid
pidgrid=$E2E_PID

fd_count() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }

"$KAVRO_HOST" simulate --rate "$rate" --duration $((minutes * 60)) >"$E2E_DIR/summary" 2>&1 &
host=$!

samples=()
sample() {
    local line
    line="$1 $(kavro_resident_kib "$visual") $(fd_count "$visual")"
    line+=" $(kavro_resident_kib "$pidgrid") $(fd_count "$pidgrid")"
    samples+=("$line")
    printf '%8s %14s %11s %14s %11s\n' $line
}
echo "soak: $minutes min at $rate Hz into both programs, a sample every $interval s"
printf '%8s %14s %11s %14s %11s\n' "seconds" "visual KiB" "visual fds" "pidgrid KiB" "pidgrid fds"
started=$SECONDS
sample 0
next=$interval
while kill -0 "$host" 2>/dev/null; do
    sleep 1
    if (( SECONDS - started >= next )); then
        sample $((SECONDS - started))
        next=$((next + interval))
    fi
done
status=0
wait "$host" || status=$?
echo
cat "$E2E_DIR/summary"

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
[ "$status" -eq 0 ] || fail "kavro-host simulate exited with status $status"
for pid in "$visual" "$pidgrid"; do
    kill -0 "$pid" 2>/dev/null || fail "process $pid ended during the soak"
done
for name in visual pidgrid; do
    grep -Eq "^$name: ([0-9]+) sent, \\1 answered 1\$" "$E2E_DIR/summary" ||
        fail "$name did not answer every packet with 1"
done
# The first sample after the settling, compared with the last.
settled=""
for line in "${samples[@]}"; do
    (( ${line%% *} >= settle_seconds )) && { settled=$line; break; }
done
if [ -n "$settled" ] && [ "$settled" != "${samples[-1]}" ]; then
    read -r since v_rss v_fds g_rss g_fds <<<"$settled"
    read -r _ v_rss2 v_fds2 g_rss2 g_fds2 <<<"${samples[-1]}"
    echo "growth from second $since to the end: visual $((v_rss2 - v_rss)) KiB," \
        "$((v_fds2 - v_fds)) fds; pidgrid $((g_rss2 - g_rss)) KiB, $((g_fds2 - g_fds)) fds"
    (( v_rss2 - v_rss <= max_growth_kib )) || fail "visual memory grew by $((v_rss2 - v_rss)) KiB"
    (( g_rss2 - g_rss <= max_growth_kib )) || fail "pidgrid memory grew by $((g_rss2 - g_rss)) KiB"
    (( v_fds2 <= v_fds )) || fail "visual descriptors grew from $v_fds to $v_fds2"
    (( g_fds2 <= g_fds )) || fail "pidgrid descriptors grew from $g_fds to $g_fds2"
else
    echo "too short to judge growth: run for more than $settle_seconds s" >&2
fi
[ "$failed" -eq 0 ] && echo PASS
exit "$failed"
