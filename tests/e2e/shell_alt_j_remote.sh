#!/usr/bin/env bash
# Alt-J during a remote session: the caller is told and waits, the sysop
# gets the host's shell, the caller's line stays up, and the key the caller
# sends meanwhile is not lost: back in the door it chooses the menu entry.
source "$(dirname "$0")/remote_lib.bash"

make_install localLogin=0 comPort=1 commType=0 userName="Re Mote"
start_in_tmux "$WORK/node" "env -u COMSPEC MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:0 $DOOR"
door_port
# What the caller receives is also kept, to see the order of the texts.
start_caller "socat -R $WORK/to-caller -,raw,echo=0 TCP:127.0.0.1:$PORT"
wait_for "Your choice"
caller_wait_for "Your choice"

keys M-j
caller_wait_for "SysOp has left the building..."
wait_for 'Type "EXIT" to return to Vornix Version 2.66'
caller_keys 3
sleep 0.5
keys "echo still-in-the-shell" Enter
wait_for "^still-in-the-shell"
caller_text | grep -q "CHOOSE YOUR STRING" && fail "the door ran while the sysop was in the shell"

keys "exit" Enter
wait_for "CHOOSE YOUR STRING"
caller_wait_for "CHOOSE YOUR STRING"
grep -q "SysOp has left the building...Thnx for waiting..*CHOOSE YOUR STRING" <(tr -d '\000-\037' <"$WORK/to-caller") ||
  fail "the caller got the two messages, then the screen the waiting key chose"
caller_keys 0
caller_wait_for "Your choice"
caller_keys q
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
echo "shell_alt_j_remote: ok"
