#!/usr/bin/env bash
# The sysop's keys in a remote call, with a caller on a raw TCP socket in a
# second terminal: the bar stays on the sysop's screen, chat shows both
# sides' typing on both screens until the caller's Esc, Alt-H ends with
# exit code 0; in a second call Alt-Q counts down on the caller's screen
# and ends with exit code 1.
source "$(dirname "$0")/remote_lib.bash"
caller_cmd="socat 'OPEN:/dev/tty,raw,echo=0!!STDOUT' TCP:127.0.0.1:%PORT% | node $CP437"
make_install localLogin=0 comPort=1 commType=0 userName="Re Mote"
start_remote_door ""
start_caller "${caller_cmd//%PORT%/$PORT}"
wait_for "Your choice"
caller_wait_for "Your choice"

keys F2
wait_for "LvL \[100\]"
sleep 0.3
if caller_text | grep -q "LvL"; then caller_fail "the bar reached the caller"; fi

keys M-c
wait_for "The sysop is here to chat with you."
caller_wait_for "The sysop is here to chat with you."
caller_keys -l "hello sysop"
wait_for "hello sysop"
keys -l "hi caller"
caller_wait_for "hi caller"
caller_keys C-h C-h  # backspace as BS (DEL is Backspace too: remote_keys)
caller_wait_for "sysophi call *$"
caller_keys Escape
wait_for "The sysop has left the chat."
caller_wait_for "The sysop has left the chat."
screen_text | grep -q "sysophi call *$" || fail "the caller's backspaces on the sysop's screen"

caller_keys 2  # the door's wait goes on for the caller
caller_wait_for "PRESS A KEY"
caller_keys x
caller_wait_for "Your choice"
keys M-h
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code after Alt-H"

end_tmux
rm -f "$WORK/exit"
start_remote_door ""
start_caller "${caller_cmd//%PORT%/$PORT}"
caller_wait_for "Your choice"
keys M-q
caller_wait_for "The Sysop is throwing you uut of the door!"
caller_wait_for "5 4 3 2 1 Poff!"
code=$(wait_exit)
[ "$code" = 1 ] || fail "exit code $code after Alt-Q"
echo "sysop_remote: ok"
