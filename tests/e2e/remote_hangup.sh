#!/usr/bin/env bash
# The sysop's Alt-H hangs the caller up: DTR dropped for a moment reaches a
# network caller as the connection going, even on a socket the host keeps
# a copy of, so the host's "back at the board" never arrives; the door ends
# with exit code 0 and the record written back. Against this, Q leaves the
# same kind of line up (remote_inherited.sh).
source "$(dirname "$0")/remote_lib.bash"
make_install localLogin=0 comPort=1 commType=0 minutesRemaining=45
touch -d "2000-01-01" "$WORK/bbs/MRVDOOR.DA0"
start_host keep ",telnet"
start_caller "telnet 127.0.0.1 $PORT | node $CP437"
wait_for "Your choice"
caller_wait_for "Your choice"
keys M-h
caller_wait_for "Connection closed by foreign host"
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code after Alt-H"
wait_for "host: the caller is gone"
caller_text | grep -q "back at the board" && caller_fail "the host still reached the caller after the hang-up"
[ "$(stat -c %Y "$WORK/bbs/MRVDOOR.DA0")" -gt 946771200 ] || fail "the door information was not written back"
"$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -qE 'minutesRemaining = (44|45)$' || fail "minutes written back"
echo "remote_hangup: ok"
