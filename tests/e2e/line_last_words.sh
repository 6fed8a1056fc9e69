#!/usr/bin/env bash
# What the door says last reaches the caller: at 2400 bit/s the end of the
# sysop's Alt-Q countdown is still in the UART, or in the FOSSIL driver's
# buffer, when the program ends, and it still arrives whole.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/remote_lib.bash"
caller_got() { grep -qa -- "$1" "$WORK/from_door"; }
for line in "0 ,paced,speed=2400" "3 ,paced,speed=2400,fossil"; do
  set -- $line
  end_tmux
  rm -rf "$WORK/bbs" "$WORK/node" "$WORK/exit"
  make_install localLogin=0 comPort=1 commType="$1"
  start_remote_door "$2"
  start_raw_caller
  poll caller_got "Your choice" || fail "commType $1: the caller never got the main screen"
  keys M-q
  code=$(wait_exit)
  [ "$code" = 1 ] || fail "commType $1: exit code $code"
  hang_up_raw
  raw_caller_done
  caller_got "5 4 3 2 1 Poff!" || fail "commType $1: the caller got '$(tail -c 40 "$WORK/from_door" | tr -cd '[:print:]')'"
done
echo "line_last_words: ok"
