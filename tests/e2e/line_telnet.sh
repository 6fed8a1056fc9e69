#!/usr/bin/env bash
# A caller on the real telnet client: the door listens on COM1 with the
# telnet layer; the client goes into character mode at once (keys work
# without Enter), sees the menus, and when it quits the door sees the
# carrier go and ends with exit code 99.
source "$(dirname "$0")/lib.bash"
command -v telnet >/dev/null || { echo "line_telnet: telnet is needed (scripts/install-deps)"; exit 1; }
make_install localLogin=0 comPort=1
port=$((20000 + RANDOM % 20000))
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:$port,telnet $DOOR"
wait_for "waiting for a caller"

# The caller's terminal: a second tmux session running telnet.
CALLER="$TMUX_SESSION-caller"
tmux new-session -d -s "$CALLER" -x 80 -y 25 "env TERM=xterm-256color telnet 127.0.0.1 $port; sleep 30"
caller_text() { tmux capture-pane -p -t "$CALLER" -J 2>/dev/null; }
caller_wait() {
  for _ in $(seq 100); do
    caller_text | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "--- caller's screen ---" >&2; caller_text >&2
  fail "the caller never saw: $1"
}

caller_wait "Your choice"
wait_for "Your choice"  # the sysop sees the same screen
tmux send-keys -t "$CALLER" 3
caller_wait "CHOOSE YOUR STRING"
tmux send-keys -t "$CALLER" 1
caller_wait "Your choice"

# The caller quits the client: the connection closes under the door.
tmux send-keys -t "$CALLER" C-]
caller_wait "telnet>"
tmux send-keys -t "$CALLER" quit Enter
code=$(wait_exit)
[ "$code" = 99 ] || fail "exit code $code after the caller hung up"
echo "line_telnet: ok"
