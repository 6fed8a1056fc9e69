#!/usr/bin/env bash
# Idle cost and key echo latency of the real door on the sample installation.
# usage: bench/watchdog_idle.sh [BUILD_DIR] [IDLE_SECONDS] [KEYS]
# Run it on an optimised build (cmake --preset default) for figures that
# mean something; a sanitizer build costs several times more.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$(mktemp -d /tmp/krv-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$src/examples/bbs" "$src/examples/node" "$work/"
"$src/examples/make-host-files" "$work/bbs" "$build/krv-hostfile" >/dev/null
"$build/bench/bench_watchdog_idle" "$build/krvsent" "$work/node" "$work/bbs" "${2:-5}" "${3:-40}"
