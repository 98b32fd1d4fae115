#!/usr/bin/env bash
# The number of build jobs of scripts/run.sh and scripts/package.sh: the
# machine's core count, or OSTREL_JOBS; a value that is no number of jobs
# stops the script before it builds anything. The scripts run from a copy of
# the scripts folder in a temporary tree, with cmake, cpack, nproc,
# dpkg-buildflags and the set-up script played by stand-ins that write down
# what they were asked; the program that run.sh starts is one as well.
# Usage: scripts_jobs_test.sh SOURCE_DIR
set -euo pipefail
src=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

tree=$work/tree
mkdir -p "$tree/scripts" "$work/bin"
cp "$src/scripts/run.sh" "$src/scripts/package.sh" "$src/scripts/jobs.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup.sh"
calls=$work/calls
# A machine with 3 cores (the real one may have any number).
printf '#!/bin/sh\necho 3\n' >"$work/bin/nproc"
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
echo "cmake \$*" >>"$calls"
if [ "\$1" = --build ]; then
  mkdir -p "\$2"
  printf '#!/bin/sh\necho "ostrel OSTREL_ROUTER=\$OSTREL_ROUTER \$*" >>"$calls"\n' >"\$2/ostrel"
  chmod +x "\$2/ostrel"
fi
EOF
printf '#!/bin/sh\necho "cpack $*" >>"%s"\ntouch ostrel_1.3_amd64.deb\n' "$calls" >"$work/bin/cpack"
printf '#!/bin/sh\necho -O2\n' >"$work/bin/dpkg-buildflags"
chmod +x "$work/bin/"* "$tree/scripts/setup.sh"

# script, OSTREL_JOBS ("-" for unset), status, the build's --parallel ("-" for no build)
cases="run.sh - 0 3
run.sh 7 0 7
run.sh 1 0 1
run.sh 0 2 -
run.sh four 2 -
run.sh '' 0 3
package.sh - 0 3
package.sh 12 0 12
package.sh -2 2 -"
while read -r script value want_status want_jobs; do
  [ "$value" = "''" ] && value=
  rm -f "$calls"
  touch "$calls"
  env_args=(env -u OSTREL_JOBS -u OSTREL_ROUTER PATH="$work/bin:$PATH")
  [ "$value" != - ] && env_args+=(OSTREL_JOBS="$value")
  status=0
  "${env_args[@]}" "$tree/scripts/$script" >"$work/out" 2>"$work/err" || status=$?
  what="$script with OSTREL_JOBS=$value"
  [ "$status" = "$want_status" ] || bad "$what: status $status, not $want_status ($(cat "$work/err"))"
  built=$(sed -n 's/^cmake --build .* --parallel \([^ ]*\).*/\1/p' "$calls")
  if [ "$want_jobs" = - ]; then
    grep -q '^cmake' "$calls" && bad "$what: ran cmake: $(cat "$calls")"
    grep -q OSTREL_JOBS "$work/err" || bad "$what: the error does not name OSTREL_JOBS: $(cat "$work/err")"
  else
    [ "$built" = "$want_jobs" ] || bad "$what: built with --parallel '$built', not $want_jobs: $(cat "$calls")"
  fi
  if [ "$script" = run.sh ] && [ "$want_status" = 0 ]; then
    # The program it starts asks no router unless told to.
    grep -q '^ostrel OSTREL_ROUTER=off' "$calls" || bad "$what: the program was not started with OSTREL_ROUTER=off"
  fi
done <<<"$cases"

[ "$fail" -eq 0 ] && echo "PASS: run.sh and package.sh build with the core count or OSTREL_JOBS"
exit "$fail"
