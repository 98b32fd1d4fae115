#!/usr/bin/env bash
# Peak memory of ostrel run headless: started without a display and without
# a Qt platform chosen (as the relay benchmark runs it), its settings and
# lock in a throw-away place, the router off, the login slot leading to the
# benchmark's echo server on loopback; a client does a small exchange
# through the login port, then ostrel gets SIGTERM. Prints the peak resident memory of each run
# (/usr/bin/time's maximum resident set size, and VmHWM read just before
# the signal) and their median.
#
#   bench/headless-memory.sh [--program OSTREL] [--runs 3] [--frames 1000]
#
# Builds Release in build-bench (ostrel and relaybench); --program measures
# another ostrel binary. Every socket is on 127.0.0.1.
set -euo pipefail
program=
runs=3
frames=1000
while [ $# -gt 0 ]; do
  case $1 in
    --program) program=$(realpath "$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    *) echo "usage: $0 [--program OSTREL] [--runs N] [--frames N]" >&2; exit 1 ;;
  esac
done
. "$(dirname "$0")/common.sh"

[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build
program=${program:-$build/ostrel}
[ -x "$program" ] || { echo "no ostrel at $program" >&2; exit 1; }
bench_work
bench_serve

echo "$program; $(date -u +%Y-%m-%d), $(uname -r)"
peaks=()
for run in $(seq "$runs"); do
  dir="$work/run$run"
  mkdir -p "$dir"
  base=$("$bench" ports 5)
  # OSTREL_ROUTER=off, as bench_ostrel starts it: no router is asked.
  bench_ostrel "$dir" "$base" /usr/bin/time -v -o "$dir/time.txt" "$program"
  timer=$launched
  ostrel=$(pgrep -P "$timer")
  exchange=$("$bench" exchange "$base" "$frames")
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$ostrel/status")
  kill -TERM "$ostrel"
  wait "$timer" || true
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.txt")
  echo "run $run: peak RSS $rss KiB (VmHWM before SIGTERM $hwm KiB); $exchange"
  peaks+=("$rss")
done
median=$(printf '%s\n' "${peaks[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median peak RSS of $runs runs: $median KiB ($(awk -v k="$median" 'BEGIN {printf "%.1f", k/1024}') MiB)"
