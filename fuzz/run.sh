#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs each for a bounded time.
#   fuzz/run.sh [seconds per target, default 60]
# Exits non-zero when a target finds a failing input; the input is left in
# build-fuzz/crashes/<target>/. Copy it to fuzz/regressions/<target>/ so that
# oscar_tests replays it from then on.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DOSTREL_FUZZ=ON -DOSTREL_SANITIZE=ON \
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF
ninja -C "$build" fuzz_client fuzz_server fuzz_natpmp fuzz_addressrules fuzz_upnp

status=0
for target in client server natpmp addressrules upnp; do
  work="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$work" "$crashes"
  # New inputs go to the first directory, so the committed seeds stay as they are.
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$work" "$root/fuzz/corpus/$target"; then
    echo "fuzz_$target failed; see $crashes" >&2
    status=1
  fi
done
exit "$status"
