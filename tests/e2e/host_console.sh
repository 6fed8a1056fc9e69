#!/usr/bin/env bash
# The sysop watches a node of the board: a telnet caller is in the door on
# node 0; the sysop attaches to that node's console with tmux, sees the
# door's screen, opens the status bar (F1), chats with the caller (text
# both ways, the caller's Esc ends it) and detaches. The caller's session
# goes on without a watcher and ends normally.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install
start_minihost --nodes 2 --board krv-test
wait_log "node consoles: tmux -L krv-test attach -t krv-test-node0"

caller tel 'expect:What is your name?' 'send:Tel Net\r' 'expect:Your choice' \
  'expect:The sysop is here to chat with you.' settle 'send:hello sysop' 'expect:hi caller' settle \
  'send:\e' 'expect:The sysop has left the chat.' "file:$WORK/detached" \
  send:2 'expect:PRESS A KEY' settle send:x 'expect:Your choice' settle send:Q 'expect:Goodbye, Tel Net!' eof &
tel=$!
wait_log "node 0: Tel Net is in the door"

# The sysop's terminal: tmux attached to the node's console.
start_in_tmux "$WORK" "env -u TMUX tmux -L krv-test attach -t krv-test-node0"
wait_for "Your choice"
keys F1
wait_for "User \[Tel Net"
keys M-c
wait_for "The sysop is here to chat with you."
wait_for "hello sysop"
keys -l "hi caller"
wait_for "The sysop has left the chat."
keys C-b d
code=$(wait_exit)
[ "$code" = 0 ] || fail "tmux attach ended with $code"
screen_text | grep -q "detached" || fail "the sysop's tmux did not detach"
touch "$WORK/detached"

wait $tel || fail "the caller's session after the sysop left"
wait_log 'call node=0 kind=telnet .*name="Tel Net" .*end="the door ended with exit code 0"'
grep -aq "Back on The Sample Board from node 0: the door ended with exit code 0." "$WORK/tel.txt" || fail "the goodbye"
# The node's console shows it is free again.
node_idle() { tmux -L krv-test capture-pane -p -t krv-test-node0 | grep -q "no caller on this node"; }
poll node_idle || fail "node 0's console after the call"

stop_minihost
if tmux -L krv-test ls 2>/dev/null; then fail "the consoles outlived the board"; fi
echo "host_console: ok"
