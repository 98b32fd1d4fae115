# Sourced by the build scripts: sets jobs, the number of build (and test)
# jobs run at once: OSTREL_JOBS when set, otherwise the machine's core count.
jobs=${OSTREL_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "OSTREL_JOBS is '$jobs': it must be a number of jobs, 1 or more" >&2
  exit 2
fi
