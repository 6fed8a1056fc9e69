#!/usr/bin/env bash
# The soak: ten nodes at once for SECONDS (three minutes unless given),
# ordinary callers who save a string and quit among hostile ones, each door
# started as a board starts it (its own MRVDOOR.DA<n>, the caller's TCP
# connection inherited as DOOR_COM1=fd:3,telnet). Afterwards: every door
# ended with a documented exit code and soon after its caller left, peak
# memory per door under 32 MB, KRV_SENT.DAT whole records with every caller
# who saved and was not killed, the host's records whole with only the
# door's fields changed. Prints its figures and ends non-zero naming each
# check that failed.
#
# usage: bench/soak.sh [SECONDS] [BUILD_DIR]
#   It takes SECONDS and the last calls' few seconds; calls that hang are
#   cut off, so it never takes more than SECONDS plus about two minutes.
#   SOAK_SEED=N repeats a run's mix of callers, SOAK_NODES=N changes the
#   number of nodes, SOAK_KEEP=1 keeps the work files (logs of every call).
# Run it on an optimised build (cmake --preset default).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}
build=$(cd "${2:-$src/build}" && pwd)
for program in krvsent krv-hostfile; do
  [ -x "$build/$program" ] || {
    echo "soak: no $build/$program; build first: cmake --preset default && cmake --build --preset default" >&2
    exit 2
  }
done
command -v python3 >/dev/null || { echo "soak: needs python3" >&2; exit 2; }

work=$(mktemp -d /tmp/krv-soak-XXXXXX)
driver=
# The driver leads a process group of its own with every door it started:
# on any end it is asked to stop them, and whatever is left is killed.
stop_driver() {
  [ -n "$driver" ] || return 0
  kill -TERM "$driver" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$driver" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$driver" 2>/dev/null || true
  wait "$driver" 2>/dev/null || true
  driver=
}
cleanup() {
  stop_driver
  if [ -n "${SOAK_KEEP:-}" ]; then echo "soak: work files kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

setsid python3 -B "$src/bench/soak/soak.py" --seconds "$seconds" --nodes "${SOAK_NODES:-10}" \
  ${SOAK_SEED:+--seed "$SOAK_SEED"} --build "$build" --source "$src" --work "$work" &
driver=$!
status=0
wait "$driver" || status=$?
kill -KILL -- "-$driver" 2>/dev/null || true  # nothing of the run outlives it
driver=
exit "$status"
