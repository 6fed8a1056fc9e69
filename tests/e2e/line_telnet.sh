#!/usr/bin/env bash
# A caller on the real telnet client: the door listens on COM1 with the
# telnet layer; the client goes into character mode at once (keys work
# without Enter), sees the menus, and when it quits the door sees the
# carrier go and ends with exit code 99.
source "$(dirname "$0")/remote_lib.bash"
command -v telnet >/dev/null || { echo "line_telnet: telnet is needed (scripts/install-deps)"; exit 1; }
make_install localLogin=0 comPort=1
start_remote_door ",telnet"

# The caller's terminal: a second tmux session running telnet.
start_caller "env TERM=xterm-256color telnet 127.0.0.1 $PORT"

caller_wait_for "Your choice"
wait_for "Your choice"  # the sysop sees the same screen
caller_keys 3
caller_wait_for "CHOOSE YOUR STRING"
caller_keys 1
caller_wait_for "Your choice"

# The caller quits the client: the connection closes under the door.
caller_keys C-]
caller_wait_for "telnet>"
caller_keys quit Enter
code=$(wait_exit)
[ "$code" = 99 ] || fail "exit code $code after the caller hung up"
echo "line_telnet: ok"
