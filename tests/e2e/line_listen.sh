#!/usr/bin/env bash
# Waiting for a TCP caller shows on the sysop's console, and Esc gives up:
# the port then has no line and the door ends as for a port it cannot open.
source "$(dirname "$0")/lib.bash"
make_install localLogin=0 comPort=1
port=$((20000 + RANDOM % 20000))
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:$port $DOOR"
wait_for "waiting for a caller on 127.0.0.1:$port"
keys Escape
code=$(wait_exit)
[ "$code" = 202 ] || fail "exit code $code"
screen_text | grep -q "DOOR_COM1: no caller: the wait was given up" || fail "the reason is shown"
echo "line_listen: ok"
