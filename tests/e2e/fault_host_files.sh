#!/usr/bin/env bash
# The host's files as a real board may keep them. Linked ones stay the
# host's: a symlinked MRVDOOR.DA0 and a hard-linked MEROVIA.CF0 get their
# records back through the links. Ones that cannot be used are named on
# standard error with the reason, and a caller the host handed over is not
# held: the door ends at once with error level 3 and the host has the
# caller back within seconds, not after the inactivity timeout.
source "$(dirname "$0")/remote_lib.bash"

# --- linked host files ---------------------------------------------------
make_install
mkdir -p "$WORK/real"
mv "$WORK/bbs/MRVDOOR.DA0" "$WORK/real/MRVDOOR.DA0"
ln -s "$WORK/real/MRVDOOR.DA0" "$WORK/bbs/MRVDOOR.DA0"
ln "$WORK/bbs/MEROVIA.CF0" "$WORK/real/MEROVIA.CF0"
"$HOSTFILE" set "$WORK/real/MRVDOOR.DA0" minutesRemaining=50 >/dev/null
touch -d "2000-01-01" "$WORK/real/MEROVIA.CF0"
start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
wait_for "Your choice"
keys q
code=$(wait_exit)
[ "$code" = 0 ] || fail "linked files: exit code $code"
[ -L "$WORK/bbs/MRVDOOR.DA0" ] || fail "MRVDOOR.DA0 is no longer the host's link"
"$HOSTFILE" show "$WORK/real/MRVDOOR.DA0" | grep -qE "minutesRemaining = (49|50)" ||
  fail "the door information did not go back through the link"
[ "$(stat -c %i "$WORK/bbs/MEROVIA.CF0")" = "$(stat -c %i "$WORK/real/MEROVIA.CF0")" ] ||
  fail "MEROVIA.CF0 is no longer the hard link it was"
[ "$(stat -c %Y "$WORK/real/MEROVIA.CF0")" -gt 946771200 ] || fail "MEROVIA.CF0 was not written back"
end_tmux

# --- host files that cannot be used, with a caller waiting ---------------
spoil() {  # case
  make_install localLogin=0 comPort=1 commType=0
  case $1 in
    directory) rm "$WORK/bbs/MRVDOOR.DA0" && mkdir "$WORK/bbs/MRVDOOR.DA0" ;;
    loop) rm "$WORK/bbs/MRVDOOR.DA0" && ln -s MRVDOOR.DA0 "$WORK/bbs/MRVDOOR.DA0" ;;
    short) head -c 100 "$WORK/bbs/MEROVIA.CF0" >"$WORK/short" && mv "$WORK/short" "$WORK/bbs/MEROVIA.CF0" ;;
  esac
}
for broken in directory loop short; do
  rm -rf "$WORK/bbs" "$WORK/node" "$WORK/exit"
  spoil $broken
  case $broken in
    directory) told="MRVDOOR.DA0 cannot be used: it is a directory." ;;
    loop) told="MRVDOOR.DA0 cannot be used: it leads to no file" ;;
    short) told="MEROVIA.CF0 cannot be used: it is shorter than one record of 15211 bytes." ;;
  esac
  start_host keep ""
  start_raw_caller
  poll grep -q "back at the board" "$WORK/from_door" || fail "$broken: the caller was held"
  code=$(wait_exit)
  [ "$code" = 3 ] || fail "$broken: exit code $code"
  screen_text | grep -qF -- "$told" || fail "$broken: the console does not say '$told'"
  screen_text | grep -qF "the door ends with error level 3" || fail "$broken: the console does not say why it ended"
  hang_up_raw
  raw_caller_done
  end_tmux
done
echo "fault_host_files: ok"
