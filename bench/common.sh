# Sourced by the benchmark scripts: the Release build in build-bench, a
# throw-away directory and the processes started, cleaned up at exit, the
# benchmark server and ostrel started headless on loopback.

# Builds ostrel and relaybench; sets top, build and bench.
bench_build() {
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="$top/build-bench"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target ostrel relaybench >/dev/null
  bench="$build/bench/relaybench"
}

# Sets work to a new directory; it and every pid in pids go at exit.
bench_work() {
  work=$(mktemp -d)
  pids=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# The server: sink, source, echo and redirects. Sets server to its port.
bench_serve() {
  "$bench" serve >"$work/serve.out" &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
  server=$(awk '/listening/ {print $2}' "$work/serve.out")
  [ -n "$server" ] || { echo "the benchmark server did not start" >&2; exit 1; }
}

# bench_ostrel DIR BASE COMMAND...: runs COMMAND (ostrel, or a wrapper
# around it) headless, with the router off, its login slot leading to the
# server, its ports from BASE on, its settings and one-instance lock in DIR;
# returns once it listens. Sets launched to the pid of COMMAND.
bench_ostrel() {
  local dir=$1 base=$2
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$dir" XDG_RUNTIME_DIR="$dir" \
    OSTREL_ROUTER=off OSTREL_LOGIN_HOST=127.0.0.1 OSTREL_LOGIN_PORT="$server" OSTREL_LISTEN_BASE="$base" \
    "$@" 2>"$dir/ostrel.log" &
  launched=$!
  pids+=("$launched")
  for _ in $(seq 200); do grep -q "Sockets Listening" "$dir/ostrel.log" 2>/dev/null && break; sleep 0.05; done
  grep -q "Sockets Listening" "$dir/ostrel.log" || { echo "ostrel did not start:" >&2; cat "$dir/ostrel.log" >&2; exit 1; }
}
