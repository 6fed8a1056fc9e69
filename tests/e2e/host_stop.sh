#!/usr/bin/env bash
# The minimal host stops cleanly on SIGTERM and on SIGINT: no new callers,
# a caller still at the name prompt is sent off, a door in progress is asked
# to end (it writes its records back and ends with 255), its caller gets the
# goodbye, every door is reaped, the nodes' consoles are closed and the
# host ends with exit code 0.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install

for sig in TERM INT; do
  : >"$HOST_LOG"
  start_minihost --nodes 3
  caller "$sig-in-door" 'expect:What is your name?' 'send:In Door\r' 'expect:Your choice' settle \
    send:3 'expect:CHOOSE YOUR STRING' settle send:2 'expect:Your choice' settle send:S \
    'expect:Goodbye' eof &
  in_door=$!
  caller "$sig-at-prompt" 'expect:What is your name?' 'expect:The board is going down. Goodbye.' eof &
  at_prompt=$!
  wait_log "In Door is in the door"
  connected_twice() { [ "$(log_count 'caller connected')" = 2 ]; }
  poll connected_twice || fail "SIG$sig: the second caller never connected"
  sleep 1  # the door at its menu with the string saved
  door=$(sed -n 's/.*In Door is in the door (pid \([0-9]*\)).*/\1/p' "$HOST_LOG")
  kill -"$sig" "$HOST_PID"
  code=0; wait "$HOST_PID" || code=$?
  HOST_PID=
  [ "$code" = 0 ] || { cat "$HOST_LOG" >&2; fail "SIG$sig: the host ended with $code"; }
  wait $in_door || fail "SIG$sig: the caller in the door"
  wait $at_prompt || fail "SIG$sig: the caller at the prompt"
  grep -aq "the door ended with exit code 255\." "$WORK/$sig-in-door.txt" || fail "SIG$sig: the door's end"
  grep -aq 'Your sent-by string: "No Fucking String Saved....!"' "$WORK/$sig-in-door.txt" ||
    fail "SIG$sig: the records written back"
  kill -0 "$door" 2>/dev/null && fail "SIG$sig: the door outlived the host"
  tail -1 "$HOST_LOG" | grep -q "stopped" || fail "SIG$sig: the host's last words"
  if tmux -L the-sample-board ls 2>/dev/null; then fail "SIG$sig: the consoles outlived the host"; fi
  if (exec 3<>/dev/tcp/127.0.0.1/"$HOST_PORT") 2>/dev/null; then fail "SIG$sig: still taking callers"; fi
done
echo "host_stop: ok"
