#!/usr/bin/env bash
# A run-time error in a door built on the kit, and in the door itself when
# KRV_SENT.DAT cannot be used: the report in plain words on the console,
# the records written back, and exit code 0.
source "$(dirname "$0")/lib.bash"
make_install
rm -f "$WORK/bbs/BBS.DAT"
"$HOSTFILE" set "$WORK/bbs/MRVDOOR.DA0" securityLevel=31 >/dev/null
for fault in div0 io; do
  rm -f "$WORK/exit"
  touch -d "2000-01-01" "$WORK/bbs/MRVDOOR.DA0"  # a write-back shows as a new time
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs FAULT=$fault $KIT_BINARY_DIR/fault_door"
  wait_for "ERROR INFORMATION"
  case $fault in
    div0) want="  FATAL ERROR: Division by zero" ;;
    io) want="  DOS ERROR: File not found" ;;
  esac
  screen_text | grep -qxF -- "$want" || fail "$fault: the report line '$want'"
  screen_text | grep -q "Vornix has intercepted a run-time error!" || fail "$fault: the report"
  screen_text | grep -q "namely: .*fault_door" || fail "$fault: the program's path"
  code=$(wait_exit)
  [ "$code" = 0 ] || fail "$fault: exit code $code"
  [ "$(stat -c %Y "$WORK/bbs/MRVDOOR.DA0")" -gt 946771200 ] || fail "$fault: record not written back"
  "$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -q "securityLevel = 31" || fail "$fault: record written back"
  tmux kill-server 2>/dev/null || true
done
# KRV_SENT.DAT a link that leads nowhere, or a loop of links: S ends the
# door through the same report (within the few seconds given to a file
# another node holds), with the records written back.
for broken in dangling loop; do
  end_tmux
  rm -f "$WORK/exit" "$WORK/node/KRV_SENT.DAT"
  if [ $broken = dangling ]; then ln -s "$WORK/gone/KRV_SENT.DAT" "$WORK/node/KRV_SENT.DAT"
  else ln -s KRV_SENT.DAT "$WORK/node/KRV_SENT.DAT"; fi
  touch -d "2000-01-01" "$WORK/bbs/MRVDOOR.DA0"
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $DOOR"
  wait_for "Your choice"
  keys s
  wait_for "ERROR INFORMATION"
  screen_text | grep -qxF -- "  DOS ERROR: File access denied" || fail "KRV_SENT.DAT $broken: the report line"
  code=$(wait_exit)
  [ "$code" = 0 ] || fail "KRV_SENT.DAT $broken: exit code $code"
  [ "$(stat -c %Y "$WORK/bbs/MRVDOOR.DA0")" -gt 946771200 ] || fail "KRV_SENT.DAT $broken: record not written back"
done
echo "door_runtime_errors: ok"
