#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, and bounded
# fuzz runs. Exits non-zero on the first failure. OSTREL_JOBS sets the
# number of build and test jobs (the machine's core count unless set).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/jobs.sh
. "$top/scripts/jobs.sh"
"$top/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
# Nothing the suite starts asks a real router; the tests that talk to one
# point the program at their own fakes.
export OSTREL_ROUTER="${OSTREL_ROUTER:-off}"

echo "== build and test"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --parallel "$jobs"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs" | tee "$top/build/ctest.log"
# The test that installs a system package is left out of a plain ctest run.
ctest --test-dir "$top/build" --output-on-failure --no-tests=error -C installs_package -L installs_package \
  | tee "$top/build/ctest-installs-package.log"

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON \
  -DOSTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build-asan" --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp" \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" | tee "$top/build-asan/ctest.log"

if [ -x "$top/fuzz/run.sh" ]; then
  echo "== bounded fuzz runs"
  "$top/fuzz/run.sh" "${OSTREL_FUZZ_SECONDS:-60}"
fi

# The Windows build under Wine (OSTREL_WINDOWS=off leaves it out); the
# cross Qt is cached outside the tree, so only the first run builds it.
windows_passed=0
windows_failed=0
if [ "${OSTREL_WINDOWS:-on}" != "off" ]; then
  echo "== Windows: cross build, tests under Wine, smoke run of ostrel.exe"
  mkdir -p "$top/build-windows"
  "$top/scripts/test-windows.sh" | tee "$top/build-windows/test-windows.log"
  read -r windows_passed windows_failed < <(sed -n 's/^windows: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$top/build-windows/test-windows.log")
fi

# One closing line for all test runs.
count() { sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$1" | tail -n 1; }
read -r f1 t1 < <(count "$top/build/ctest.log")
read -r f2 t2 < <(count "$top/build-asan/ctest.log")
read -r f3 t3 < <(count "$top/build/ctest-installs-package.log")
echo "ostrel: $((t1 - f1 + t2 - f2 + t3 - f3 + windows_passed)) passed, $((f1 + f2 + f3 + windows_failed)) failed"
