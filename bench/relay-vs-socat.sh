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
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
program="$build/ostrel"
nodelay=
while [ $# -gt 0 ]; do
  case $1 in
    --program) program=$(realpath "$2"); shift 2 ;;
    --socat-nodelay) nodelay=,nodelay; shift ;;
    *) break ;;
  esac
done

command -v socat >/dev/null || { echo "socat is missing (scripts/setup.sh installs it)" >&2; exit 1; }
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target ostrel relaybench >/dev/null
bench="$build/bench/relaybench"
[ -x "$program" ] || { echo "no ostrel at $program" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server: sink, source, echo and redirects.
"$bench" serve >"$work/serve.out" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
server=$(awk '/listening/ {print $2}' "$work/serve.out")
[ -n "$server" ] || { echo "the benchmark server did not start" >&2; exit 1; }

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

# ostrel headless, its login slot leading to the benchmark server, its
# settings and its one-instance lock in a throw-away place.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work" XDG_RUNTIME_DIR="$work" \
  OSTREL_ROUTER=off OSTREL_LOGIN_HOST=127.0.0.1 OSTREL_LOGIN_PORT="$server" OSTREL_LISTEN_BASE="$base" \
  "$program" 2>"$work/ostrel.log" &
ostrel_pid=$!
pids+=("$ostrel_pid")
for _ in $(seq 200); do grep -q "Sockets Listening" "$work/ostrel.log" 2>/dev/null && break; sleep 0.05; done
grep -q "Sockets Listening" "$work/ostrel.log" || { echo "ostrel did not start:" >&2; cat "$work/ostrel.log" >&2; exit 1; }
for port in "$socat_port" "$socat64_port"; do
  for _ in $(seq 100); do ss -ltn | grep -q ":$port " && break; sleep 0.05; done
done

echo "$program${nodelay:+; socat with TCP_NODELAY}"
echo "$(date -u +%Y-%m-%d) on $(nproc) cores (CPUs $(taskset -pc $$ | awk '{print $NF}')), $(uname -r); $(socat -V | awk '/socat version/ {print "socat " $3}')"
timeout 1800 "$bench" run --server "$server" --socat "$socat_port" --socat-pid "$socat_pid" \
  --socat64 "$socat64_port" --socat64-pid "$socat64_pid" \
  --ostrel "$base" --ostrel-pid "$ostrel_pid" "$@"
