#!/usr/bin/env bash
# The sysop's hotkeys in a real terminal: chat with backspace and the chat
# screens, a file typed to the caller from a name given on the bar, clear
# screen and garbage, then Alt-H (exit code 0) and, in a second call,
# Alt-L (level 0 written back). Alt-J and Alt-Z have the shell's and the
# transfer's own tests; sysop_remote.sh has a caller on the line.
source "$(dirname "$0")/lib.bash"
make_install pageLength=6  # a More prompt after 5 lines of a typed file
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"

keys M-c
wait_for "The sysop is here to chat with you."
keys -l "hellp"
keys BSpace
keys o Enter
keys -l "how are you"
wait_for "how are you"
screen_text | grep -q "^hello$" || fail "backspace erased the last character"
keys Escape
wait_for "The sysop has left the chat."
keys 2  # the door's wait goes on
wait_for "PRESS A KEY"
keys x
wait_for "Your choice"

# Alt-T, Esc: nothing shown; Alt-T with a name: the file, with More prompts.
keys F5
wait_for "Alt: \[C\]hat"
keys M-t
wait_for "Enter path + filename to display or Esc to quit"
row 2 | grep -q '^ \[·\{76\}\]$' || fail "the name field: $(row 2)"
keys Escape
wait_for "Alt: \[C\]hat"
screen_text | grep -q "Your choice" || fail "Esc at the prompt changed the screen"
keys M-t
wait_for "Enter path + filename"
keys -l "$WORK/node/KRV_HELP.ASC"
keys Up F1  # extended keys are no part of a name
keys Enter
wait_for "More \[Y/n\] >"
screen_text | grep -q "HOW THE SENT-BY DOOR WORKS" || fail "the file's first page"
row 1 | grep -q "Alt: \[C\]hat" || fail "the bar page came back after the prompt"
keys y
wait_for "3  Choose one of them"
keys n
sleep 0.3
if screen_text | grep -q "4  Delete strings"; then fail "n ended the display"; fi

keys M-s
below_bar_blank() { [ -z "$(screen_text | sed -n '3,25p' | tr -d ' \n')" ]; }
poll below_bar_blank || fail "Alt-S cleared the screen below the bar"
keys M-g
sleep 0.3
garbage=$(row 3)
[ "${#garbage}" -ge 8 ] && [ "${#garbage}" -le 22 ] || fail "garbage of ${#garbage} characters: $garbage"
keys M-h
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code after Alt-H"
"$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -q "securityLevel = 100" || fail "level unchanged by Alt-H"

# Alt-L: the lockout screen, exit code 0, level 0 back with the host.
end_tmux
rm -f "$WORK/exit"
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"
keys M-l
wait_for "Your access to this board has been withdrawn by the sysop."
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code after Alt-L"
"$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -q "securityLevel = 0" || fail "level 0 written back"
echo "sysop_keys: ok"
