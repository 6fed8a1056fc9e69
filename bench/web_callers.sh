#!/usr/bin/env bash
# Web callers beside telnet callers on a running board (krv-minihost with
# node consoles in tmux): key echo latency, an idle web caller's cost, and
# ZMODEM downloads the sysop sends with Alt-Z (bench/web_callers.js). The
# idle caller is watched for 35 s, long enough for a keep-alive ping.
# usage: bench/web_callers.sh [BUILD_DIR] [ROUNDS] [MEGABYTES]
# Run it on an optimised build (cmake --preset default) for figures that
# mean something; a sanitizer build costs several times more.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$(mktemp -d /tmp/krv-bench-XXXXXX)
board=krv-bench-$$
export TMUX_TMPDIR=$work
host=
finish() {
  [ -z "$host" ] || { kill -TERM "$host" 2>/dev/null; wait "$host" 2>/dev/null || true; }
  tmux -L "$board" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
cp -r "$src/examples/bbs" "$src/examples/node" "$work/"
"$src/examples/make-host-files" "$work/bbs" "$build/krv-hostfile" >/dev/null
mkdir -p "$work/files"
head -c $((${3:-20} * 1000000)) /dev/urandom >"$work/files/big.bin"
DOOR_DRIVE_F=$work/files "$build/krv-minihost" --listen 127.0.0.1:0 --web 127.0.0.1:0 --nodes 2 --board "$board" \
  --door "$build/krvsent" --host-dir "$work/bbs" --node-dir "$work/node" --config "$work/bbs/MEROVIA.CF0" \
  --log-dir "$work" 2>"$work/host.log" &
host=$!
for _ in $(seq 100); do grep -q "web callers on" "$work/host.log" && break; sleep 0.1; done
telnet=$(sed -n 's/.*listening on [^ ]*:\([0-9]*\) .*/\1/p' "$work/host.log")
web=$(sed -n 's/.*web callers on [^ ]*:\([0-9]*\) .*/\1/p' "$work/host.log")
[ -n "$telnet" ] && [ -n "$web" ] || { cat "$work/host.log" >&2; exit 1; }
node "$src/bench/web_callers.js" --telnet-port "$telnet" --web-port "$web" --tmux "$board" --board-pid "$host" \
  --log "$work/host.log" --file 'F:\BIG.BIN' --size $((${3:-20} * 1000000)) --rounds "${2:-3}" --idle 35
