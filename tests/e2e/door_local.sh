#!/usr/bin/env bash
# The door started locally on a sample installation in a real terminal: the
# main screen with both sent-by strings at column 22, S saves, Q ends with
# exit code 0 and the record goes back to the host with the chosen string.
source "$(dirname "$0")/lib.bash"
make_install sentBy="IN FORCE NOW"
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"
row10=$(screen_row 10); row11=$(screen_row 11)
[ "${row10:21:12}" = "IN FORCE NOW" ] || fail "row 10 col 22: '${row10:21}'"
[ "${row11:21:12}" = "IN FORCE NOW" ] || fail "row 11 col 22: '${row11:21}'"
echo "$row10" | grep -q "In force" || fail "the screen file's label on row 10"
screen_text | grep -q "╔" || fail "CP437 box drawing shown as Unicode"

# Choose the first slot of a new caller (the default text), save, quit.
choose_save_quit 1 "No Fucking String Saved....!" s q
"$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -qE 'minutesRemaining = (59|60)' || fail "minutes written back"
[ "$(stat -c %s "$WORK/node/KRV_SENT.DAT")" = 261 ] || fail "one record saved"
echo "door_local: ok"
