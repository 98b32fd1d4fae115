#!/usr/bin/env bash
# Measures ostrel against socat on loopback, in one run: throughput, round
# trips of small frames, half-duplex rounds of 2000 frames echoed back, CPU
# per GB and memory of the relay process, ostrel's CPU while a channel's
# upstream connect stalls, and its memory while a reader does not read.
# Prints one table (markdown).
#
#   bench/relay-vs-socat.sh [--pin CPUS] [--program OSTREL] [--socat-nodelay] [relaybench run options]
#
# --pin 0,1 runs everything (server, socat, ostrel, client) on those CPUs
# only (taskset). --program measures that ostrel binary (another build of
# it, say) instead of this tree's. --socat-nodelay gives both socats
# TCP_NODELAY on both their connections, as ostrel has; without it a socat
# holds the last segment of each burst back until the one before is
# acknowledged, which costs it a delayed acknowledgement on every
# half-duplex round. relaybench run options: --repeat 5,
# --shape-mib 3072 (each way), --shape-only (the rounds of 2000 frames
# through socat -b 65536 and both ostrel channels, nothing else), sizes of
# the other rows. Builds Release in build-bench. Every socket is on
# 127.0.0.1; the run ends by itself within the time limit below.
set -euo pipefail
if [ "${1:-}" = "--pin" ]; then
  cpus=$2
  shift 2
  exec taskset -c "$cpus" "$0" "$@"
fi
program=
nodelay=
while [ $# -gt 0 ]; do
  case $1 in
    --program) program=$(realpath "$2"); shift 2 ;;
    --socat-nodelay) nodelay=,nodelay; shift ;;
    *) break ;;
  esac
done
. "$(dirname "$0")/common.sh"

command -v socat >/dev/null || { echo "socat is missing (scripts/setup.sh installs it)" >&2; exit 1; }
bench_build
program=${program:-$build/ostrel}
[ -x "$program" ] || { echo "no ostrel at $program" >&2; exit 1; }
bench_work
bench_serve

# Five ports for ostrel, the sixth for socat with its own buffer (8 KiB), the
# seventh for socat with a 64 KiB one, as someone tuning it would give it.
base=$("$bench" ports 7)
socat_port=$((base + 5))
socat64_port=$((base + 6))

socat "TCP-LISTEN:$socat_port,bind=127.0.0.1,reuseaddr,fork$nodelay" "TCP:127.0.0.1:$server$nodelay" &
socat_pid=$!
pids+=("$socat_pid")
socat -b 65536 "TCP-LISTEN:$socat64_port,bind=127.0.0.1,reuseaddr,fork$nodelay" "TCP:127.0.0.1:$server$nodelay" &
socat64_pid=$!
pids+=("$socat64_pid")

# Headless, OSTREL_ROUTER=off: no router is asked; its login slot leads to
# the benchmark server, its settings and lock are in the throw-away place.
bench_ostrel "$work" "$base" "$program"
ostrel_pid=$launched
for port in "$socat_port" "$socat64_port"; do
  for _ in $(seq 100); do ss -ltn | grep -q ":$port " && break; sleep 0.05; done
done

echo "$program${nodelay:+; socat with TCP_NODELAY}"
echo "$(date -u +%Y-%m-%d) on $(nproc) cores (CPUs $(taskset -pc $$ | awk '{print $NF}')), $(uname -r); $(socat -V | awk '/socat version/ {print "socat " $3}')"
timeout 1800 "$bench" run --server "$server" --socat "$socat_port" --socat-pid "$socat_pid" \
  --socat64 "$socat64_port" --socat64-pid "$socat64_pid" \
  --ostrel "$base" --ostrel-pid "$ostrel_pid" "$@"
