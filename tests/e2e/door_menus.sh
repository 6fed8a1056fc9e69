#!/usr/bin/env bash
# Every menu action of the door in a real terminal: enter, list, choose,
# delete, help, save and quit, checked on the screen and in the bytes of
# KRV_SENT.DAT and the door information written back.
source "$(dirname "$0")/lib.bash"
make_install userName="Jane Roe" sentBy="OLD"
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"

# A new caller has five default strings: make room by deleting two.
keys 4
wait_for "HOW MANY STRINGS DO YOU WANT TO DELETE"
keys 2 Enter
wait_for "WHiCH SENTBY-STRiNG"
keys x Enter          # names no slot, still a pass
keys 2 Enter          # the last pass deletes slot 2
wait_for "Your choice"
keys 4
wait_for "HOW MANY STRINGS"
keys 1 Enter
wait_for "WHiCH SENTBY-STRiNG"
keys 4 Enter
wait_for "Your choice"

# Enter two strings: they fill slots 2 and 4; the typed text is upper-cased.
keys 1
wait_for "How many strings do you want to enter"
keys 2 Enter
wait_for "Enter your string"
keys "first @X0Eyellow" Enter
wait_row 5 "Enter your string"  # the second string's prompt
keys "second one" Enter
wait_for "Your choice"

# The list shows them in order.
keys 2
wait_for "PRESS A KEY TO CONTiNUE"
screen_text | grep -q -- "- FIRST @X0EYELLOW" && fail "the @X code is shown as a colour, not as text"
screen_text | grep -q -- "- FIRST YELLOW" || fail "slot 2 in the list"
screen_text | grep -q -- "- SECOND ONE" || fail "slot 4 in the list"
keys x
wait_for "Your choice"

# Help is drawn over the main screen; a key returns.
keys h
wait_for "PRESS A KEY TO RETURN"
screen_text | grep -q "HOW THE SENT-BY DOOR WORKS" || fail "the help screen"
keys x
wait_for "Your choice"

# Choose slot 4 and save: the record and the string in force.
choose_save_quit 4 "SECOND ONE" S Q

dat=$WORK/node/KRV_SENT.DAT
[ "$(stat -c %s "$dat")" = 261 ] || fail "one record of 261 bytes"
[ "$(sentby_field "$dat" 0 0)" = "Jane Roe" ] || fail "name"
[ "$(sentby_field "$dat" 0 1)" = "No Fucking String Saved....!" ] || fail "slot 1"
[ "$(sentby_field "$dat" 0 2)" = "FIRST @X0EYELLOW" ] || fail "slot 2: $(sentby_field "$dat" 0 2)"
[ "$(sentby_field "$dat" 0 4)" = "SECOND ONE" ] || fail "slot 4"
[ "$(sentby_field "$dat" 0 5)" = "No Fucking String Saved....!" ] || fail "slot 5"

# A second run starts from the saved record; Esc at Choose ends the door
# without saving anything.
rm -f "$WORK/exit"; tmux kill-server 2>/dev/null || true
before=$(md5sum < "$dat")
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"
row10=$(screen_row 10)
[ "${row10:21:10}" = "SECOND ONE" ] || fail "row 10 of the second run: '${row10:21}'"
keys 3
wait_for "CHOOSE YOUR STRING"
keys 2
wait_for "Your choice"
keys 3
wait_for "CHOOSE YOUR STRING"
keys Escape
code=$(wait_exit)
[ "$code" = 0 ] || fail "Esc at choose ended with $code"
[ "$(md5sum < "$dat")" = "$before" ] || fail "KRV_SENT.DAT changed without S"
"$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -q 'sentBy = "SECOND ONE"' || fail "sentBy unchanged without S"
echo "door_menus: ok"
