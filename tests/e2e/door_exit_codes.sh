#!/usr/bin/env bash
# The door's exit codes from the command line, the sysop's Ctrl-Break and
# the host's signals (which the console names); every end after the records
# were read writes them back.
source "$(dirname "$0")/lib.bash"
make_install
cd "$WORK/node"
export MEROVIA=$WORK/bbs

expect_code() {  # expected, then the door's arguments
  local want=$1; shift
  local got=0
  "$DOOR" "$@" </dev/null >"$WORK/out" 2>&1 || got=$?
  [ "$got" = "$want" ] || { cat "$WORK/out"; fail "krvsent $* ended with $got, not $want"; }
}
expect_code 1 X
grep -q "ERROR #1 Unknown or incorrect argument on command line." "$WORK/out" || fail "error 1 text"
expect_code 2 -N12
grep -q 'Invalid or missing value in -N:x. "x" should be 0..9' "$WORK/out" || fail "error 2 text"
expect_code 0 -?
grep -q "Valid command line switches for all doors written with Vornix Version 2.66" "$WORK/out" || fail "help"

# Signals from the host: the records still go back.
"$HOSTFILE" set "$MEROVIA/MRVDOOR.DA0" securityLevel=77 >/dev/null
for sig in TERM HUP; do
  touch -d "2000-01-01" "$MEROVIA/MRVDOOR.DA0"  # a write-back shows as a new time
  "$DOOR" </dev/null >"$WORK/out" 2>&1 & pid=$!
  sleep 0.5
  kill -$sig $pid
  got=0; wait $pid || got=$?
  want=255; [ $sig = HUP ] && want=99
  [ "$got" = "$want" ] || fail "SIG$sig ended with $got, not $want"
  [ "$(stat -c %Y "$MEROVIA/MRVDOOR.DA0")" -gt 946771200 ] || fail "SIG$sig: the door information was not written back"
  "$HOSTFILE" show "$MEROVIA/MRVDOOR.DA0" | grep -q "securityLevel = 77" || fail "record after SIG$sig"
  "$HOSTFILE" show "$MEROVIA/MRVDOOR.DA0" | grep -qE "minutesRemaining = (59|60)" || fail "minutes after SIG$sig"
  grep -q "^SIG$sig" "$WORK/out" || { cat "$WORK/out"; fail "SIG$sig: the console does not say why the door ended"; }
done

# Ctrl-C in the sysop's terminal is Ctrl-Break: exit code 255.
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"
keys C-c
code=$(wait_exit)
[ "$code" = 255 ] || fail "Ctrl-Break ended with $code"
echo "door_exit_codes: ok"
