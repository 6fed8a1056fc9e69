#!/usr/bin/env bash
# The board is stopped while a caller's door is being started on the node's
# console: the call was handed over, but the console reports the door's
# process only after the doors were asked to end. That door is asked to end
# as well, and the board stops without waiting for it to be killed.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install
start_minihost --nodes 1
wait_log "node consoles:"

# The console held still, and the tmux server too (it would start a
# stopped pane again): the board's call waits in the console's socket.
server=$(tmux -L the-sample-board display-message -p -t the-sample-board-node0 '#{pid}')
console=$(tmux -L the-sample-board list-panes -t the-sample-board-node0 -F '#{pane_pid}')
kill -STOP "$server" "$console"
caller late 'expect:What is your name?' 'send:Late Door\r' eof &
late=$!
named() { "$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -q '^userName = "Late Door"$'; }
poll named || fail "the call was never handed to the console"

kill -TERM "$HOST_PID"
wait_log "stopping: no new callers"
kill -CONT "$console" "$server"
code=0; wait "$HOST_PID" || code=$?
HOST_PID=
[ "$code" = 0 ] || { cat "$HOST_LOG" >&2; fail "the board ended with $code"; }
wait $late || fail "the caller"
grep -q 'name="Late Door" .*end="the door \(was killed by signal 15\|ended with exit code 255\)"' "$HOST_LOG" ||
  { cat "$HOST_LOG" >&2; fail "the door was not asked to end"; }
echo "host_stop_while_starting: ok"
