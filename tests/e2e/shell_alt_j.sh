#!/usr/bin/env bash
# The sysop presses Alt-J during a local session: the caller is told, the
# terminal goes to the host's shell with the door's reminder as its prompt,
# a command runs and its output shows, "exit" comes back to the door's
# screen with "Thnx for waiting.", and the session goes on to a normal end.
# Then a COMSPEC naming a directory: nothing runs, the console says so, and
# the door goes on. SIGTERM or SIGHUP from the host during the shell ends
# it and the door. And a terminal that closes during the shell still ends
# the door.
source "$(dirname "$0")/lib.bash"
make_install
# No COMSPEC and no COMMAND.COM: the host's shell is the command processor.
start_in_tmux "$WORK/node" "env -u COMSPEC MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"

keys M-j
wait_for 'Type "EXIT" to return to Vornix Version 2.66'
# The prompt's second line is the current directory, then ">".
wait_for "^$WORK/node>"
screen_text | grep -q "Your choice" && fail "the door's screen is still shown in the shell"

keys "echo shell-says-\$((6*7)) > from-shell.txt; cat from-shell.txt" Enter
wait_for "^shell-says-42"
[ "$(cat "$WORK/node/from-shell.txt")" = "shell-says-42" ] || fail "the command ran in the door's directory"
keys "echo \$PROMPT" Enter
wait_for 'Type "EXIT" to return to Vornix Version 2.66\$_\$p\$g'

keys "exit" Enter
wait_for "Thnx for waiting."
screen_text | grep -q "SysOp has left the building...Thnx for waiting." || fail "both messages on the door's screen"
screen_text | grep -q "shell-says-42" && fail "the shell's output is still on the door's screen"

# The session goes on: the menu still answers, and Q ends it normally.
keys 3
wait_for "CHOOSE YOUR STRING"
keys 0
wait_for "Your choice"
keys q
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"

# A COMSPEC that names a directory runs nothing, the console says so, and
# the door goes on.
tmux kill-session -t "$TMUX_SESSION"
rm -f "$WORK/exit"
start_in_tmux "$WORK/node" "env COMSPEC=$WORK/bbs MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"
keys M-j
wait_for "SysOp has left the building...Thnx for waiting."
wait_for "The shell cannot be run: COMSPEC=$WORK/bbs: no command"
keys q
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code after a shell that could not run"

# The host ends the door while the sysop is in the shell: the shell is hung
# up, and the door ends through its exit path, with the records written
# back and the console saying why.
for sig in TERM HUP; do
  end_tmux
  rm -f "$WORK/exit"
  touch -d "2000-01-01" "$WORK/bbs/MRVDOOR.DA0"  # a write-back shows as a new time
  start_in_tmux "$WORK/node" "env -u COMSPEC MEROVIA=$WORK/bbs sh -c 'echo \$\$ > $WORK/door.pid; exec $DOOR'"
  wait_for "Your choice"
  keys M-j
  wait_for "^$WORK/node>"
  kill -$sig "$(cat "$WORK/door.pid")"
  code=$(wait_exit)
  want=255; [ $sig = HUP ] && want=99
  [ "$code" = "$want" ] || fail "SIG$sig during the shell ended the door with $code, not $want"
  [ "$(stat -c %Y "$WORK/bbs/MRVDOOR.DA0")" -gt 946771200 ] || fail "SIG$sig during the shell: no write-back"
  if [ $sig = TERM ]; then wait_for "SIGTERM from the host: the door ends."
  else wait_for "SIGHUP: the door ends as for a lost carrier."; fi
done

# The sysop's terminal closes while the shell has it: the hang-up reaches
# the shell's group only, and the door must still end, not spin.
end_tmux
start_in_tmux "$WORK/node" "env -u COMSPEC MEROVIA=$WORK/bbs sh -c 'echo \$\$ > $WORK/door.pid; exec $DOOR'"
wait_for "Your choice"
keys M-j
wait_for "^$WORK/node>"
door=$(cat "$WORK/door.pid")
tmux kill-server
for _ in $(seq 100); do kill -0 "$door" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$door" 2>/dev/null; then
  kill "$door"
  echo "FAIL: the door went on after its terminal closed during the shell" >&2
  exit 1
fi
echo "shell_alt_j: ok"
