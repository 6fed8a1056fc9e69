#!/usr/bin/env bash
# The sysop's status bar in a real terminal: F-key pages over the door's
# screen, the level, time, VIP and kill-user keys redrawn in place, F10,
# Shift-End into 50 rows and back with the door's output below the bar,
# then Alt-Q: exit code 1 and the changed record back with the host.
source "$(dirname "$0")/lib.bash"
make_install
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"
choice_row=$(screen_text | grep -n "Your choice" | head -1 | cut -d: -f1)

# The character at column $2 (1-based) of row $1.
cell() { row "$1" | python3 -c "import sys; print(sys.stdin.read().rstrip('\n')[$2 - 1])"; }

keys F2
wait_row 1 '^ LvL \[100\] UL\(#/Mb\) \[    7/    0\] Posted  \[    0\] Calls \[   42\]$'
wait_row 2 '^ Min \[ (59|60)\] DL\(#/Mb\) \[   12/    0\] Recived \[    0\] Kill User \[ \]$'
row 3 | grep -q "═" || fail "the door's screen stays below the bar"

keys S-PageUp
wait_row 1 'LvL \[105\]'
keys S-PageDown S-PageDown
wait_row 1 'LvL \[ 95\]'
keys S-Right
wait_row 2 'Min \[ (64|65)\]'
keys S-Up S-Left S-Down
wait_row 2 'Min \[ (59|60)\]'
keys PageUp  # without Shift it is the door's, which ignores it
sleep 0.3
row 1 | grep -q 'LvL \[ 95\]' || fail "PageUp without Shift changed the level"

keys S-DC  # kill user, after a two-second sweep
wait_row 2 'Kill User \[♦\]$'
keys F1
wait_row 1 '^ User \[Sysop Tester  +\]\[Ghent, Belgium  +\]  Vip \[ \]$'
wait_row 2 '^ Comment \[sample caller  +\]  Help F5-F8   Chat \[ \]$'
keys S-IC
wait_row 1 'Vip \[♦\]$'
[ "$(cell 1 78)" = "♦" ] || fail "VIP mark at column 78"

keys F5
wait_row 1 '^ Alt: \[C\]hat    Send \[G\]arbage'
keys F9
wait_row 2 '^ ──\[ Using Vornix Version 2.66 \]──$'

keys F10
wait_row 1 '^$'
wait_row 2 '^$'

# 50 rows with the bar on: the page is drawn again and the door's screen
# is drawn in the window from row 3.
keys F2
wait_row 1 'LvL \[ 95\]'
keys S-End
tmux resize-window -t "$TMUX_SESSION" -y 50
wait_row 1 'LvL \[ 95\]'
[ "$(screen_text | wc -l)" = 50 ] || fail "50 rows"
keys 2
wait_for "PRESS A KEY"
keys x
wait_for "Your choice"
got_row=$(screen_text | grep -n "Your choice" | head -1 | cut -d: -f1)
[ "$got_row" = $((choice_row + 2)) ] || fail "menu at row $got_row, not $((choice_row + 2)), under the bar"
row 1 | grep -q 'LvL \[ 95\]' || fail "the bar stays while the door draws"
keys S-End
tmux resize-window -t "$TMUX_SESSION" -y 25
wait_row 2 'Min \[ (59|60)\]'
[ "$(screen_text | wc -l)" = 25 ] || fail "back to 25 rows"

keys M-q
wait_for "Poff!"
screen_text | grep -q "The Sysop is throwing you uut of the door!" || fail "throw-out text"
screen_text | grep -q "Standby as control returns to The Sample Board" || fail "board name"
code=$(wait_exit)
[ "$code" = 1 ] || fail "exit code $code after Alt-Q"
record=$("$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0")
echo "$record" | grep -q "securityLevel = 95" || fail "level written back"
echo "$record" | grep -q "vip = 1" || fail "vip written back: $(echo "$record" | grep -E "vip|killUser|securityLevel" | tr "\n" " ")"
echo "$record" | grep -q "killUser = 1" || fail "kill user written back"
echo "$record" | grep -qE "minutesRemaining = (59|60)" || fail "minutes written back"
echo "sysop_bar: ok"
