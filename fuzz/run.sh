#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs every target named in `targets` for a bounded time,
# as many at once as there are processors (at most one per target).
#   fuzz/run.sh [seconds per target, default 60]
# Exits non-zero when a target finds a failing input or does not run; the
# input is left in build-fuzz/crashes/<target>/ and the target's output in
# build-fuzz/logs/<target>.log. Copy a failing input to
# fuzz/regressions/<target>/ so that the normal tests replay it from then on.
set -euo pipefail

targets=(client server loginserver settings instance logtext natpmp addressrules upnp)

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
parallel=$(nproc)

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DOSTREL_FUZZ=ON -DOSTREL_SANITIZE=ON \
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF
ninja -C "$build" "${targets[@]/#/fuzz_}"

# One bounded run; its status is the target's verdict.
run_one() {
  local target=$1
  local work="$build/corpus/$target" crashes="$build/crashes/$target"
  mkdir -p "$work" "$crashes" "$root/fuzz/corpus/$target"
  # New inputs go to the first directory, so the committed seeds stay as they are.
  # A run that hangs past its time by a wide margin is ended.
  timeout --kill-after=30 $((seconds + 120)) \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "$root/fuzz/corpus/$target" \
      >"$build/logs/$target.log" 2>&1
}

mkdir -p "$build/logs"
declare -A pids=()
status=0
finish() {
  local target=$1
  if wait "${pids[$target]}"; then
    echo "fuzz_$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$') runs, no failure"
  else
    echo "fuzz_$target failed; see $build/logs/$target.log and $build/crashes/$target" >&2
    tail -n 20 "$build/logs/$target.log" >&2
    status=1
  fi
  unset "pids[$target]"
}

order=()
for target in "${targets[@]}"; do
  # At most $parallel at once: wait for the oldest before starting another.
  while [ "${#pids[@]}" -ge "$parallel" ]; do
    finish "${order[0]}"
    order=("${order[@]:1}")
  done
  run_one "$target" &
  pids[$target]=$!
  order+=("$target")
done
for target in "${order[@]}"; do
  finish "$target"
done
exit "$status"
