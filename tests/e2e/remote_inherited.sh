#!/usr/bin/env bash
# A line the host hands over stays the host's: after the door ends normally
# (Q) on an inherited socket (DOOR_COM1=fd:3,telnet), closing the port has
# left DTR up, the caller is still connected and the host can go on
# talking to the caller.
source "$(dirname "$0")/remote_lib.bash"
make_install localLogin=0 comPort=1 commType=0
start_host keep ",telnet"
start_caller "telnet 127.0.0.1 $PORT | node $CP437"
wait_for "Your choice"
caller_wait_for "Your choice"
same_screens "main screen over the inherited socket"
caller_keys q
caller_wait_for "back at the board"
caller_text | grep -q "Connection closed" && caller_fail "the door's exit closed the caller's connection"
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
caller_wait_for "Connection closed by foreign host"  # only when the host ends it
echo "remote_inherited: ok"
