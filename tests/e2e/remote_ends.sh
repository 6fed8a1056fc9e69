#!/usr/bin/env bash
# The ends of a remote session. The caller hanging up at the menu, in the
# line editor and in the middle of a screen file: "No carrier..., Exiting
# with error level 99." on the sysop's console and nothing of it to the
# caller, exit code 99, the door information written back. A port that
# cannot be opened: 134 without a FOSSIL, 202 without a UART, each with
# "Failed to open port..."; a line without carrier at open: 99 with
# "No carrier...", unless -C lets it open.
source "$(dirname "$0")/remote_lib.bash"
NO_CARRIER="No carrier..., Exiting with error level 99."

fresh() {  # extra door-information fields
  tmux kill-server 2>/dev/null || true
  rm -f "$WORK/exit"
  make_install localLogin=0 comPort=1 commType=0 minutesRemaining=45 "$@"
  touch -d "2000-01-01" "$WORK/bbs/MRVDOOR.DA0"
}

# The console wraps a message that starts late in a row onto the next one,
# and a blank at the end of a row does not show: look for it in the rows
# joined, without blanks.
joined_shows() { screen_text | tr -d '\n ' | grep -qF -- "$1"; }
wait_for_message() {
  poll joined_shows "$(printf '%s' "$1" | tr -d ' ')" || fail "the console never showed: $1"
}

written_back() {
  local what=$1
  [ "$(stat -c %Y "$WORK/bbs/MRVDOOR.DA0")" -gt 946771200 ] || fail "$what: the door information was not written back"
  "$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -qE 'minutesRemaining = (44|45)$' || fail "$what: minutes written back"
}

# The caller hangs up; the door must end with 99 and say so to the sysop
# alone.
hung_up() {
  local what=$1
  hang_up_raw
  local code
  code=$(wait_exit)
  [ "$code" = 99 ] || fail "$what: exit code $code"
  wait_for_message "$NO_CARRIER"
  raw_caller_done
  grep -q "No carrier" "$WORK/from_door" && fail "$what: the caller was sent the message"
  written_back "$what"
}

# At the menu.
fresh
start_remote_door ",telnet"
start_raw_caller
wait_for "Your choice"
hung_up "at the menu"

# In the line editor, with a few characters typed.
fresh
start_remote_door ",telnet"
start_raw_caller
wait_for "Your choice"
send 1
wait_for "How many strings do you want to enter"
send '1\r'
wait_for "Enter your string"
send abc
wait_for "Enter your string: ABC"
hung_up "in the line editor"

# In a screen file: a help screen far longer than the port's buffers, on a
# line paced at 9600 bit/s, so the door is still sending it when the caller
# goes; the rest of it is never sent.
fresh
for i in $(seq 300); do printf 'Line %03d of a long help screen, sent at the pace of the line.\r\n' "$i"; done \
  >"$WORK/node/KRV_HELP.ANS"
start_remote_door ",telnet,paced,speed=9600"
start_raw_caller
wait_for "Your choice"
send h
poll grep -q "Line 010" "$WORK/from_door" ||
  fail "the help screen never reached the caller: $(wc -c <"$WORK/from_door") bytes, ending $(tail -c 200 "$WORK/from_door" | cat -A)"
hung_up "in the help screen"
grep -q "Line 300" "$WORK/from_door" && fail "the whole help screen went out after the caller had gone"
grep -q "PRESS A KEY TO RETURN" "$WORK/from_door" && fail "the door went on past the help screen"

# The port cannot be opened: the door ends with the code and says so on
# the console, without taking a call on the line it does not use.
open_fails() {
  local what=$1 want=$2 code
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:0 $DOOR"
  code=$(wait_exit)
  [ "$code" = "$want" ] || fail "$what: exit code $code"
  wait_for "Failed to open port..."
  wait_for "Error code: $want"
  screen_shows "waiting for a caller" && fail "$what: the door waited for a caller"
  return 0
}

# No FOSSIL serves the port (commType 3 on a UART line): 134.
fresh commType=3
open_fails "no FOSSIL" 134
written_back "no FOSSIL"

# No UART at COM2's address, only COM1 is set: 202.
fresh comPort=2
open_fails "no UART" 202

# The host hands over a socket whose caller has already hung up: 99 ...
fresh
start_host closed ",telnet"
code=$(wait_exit)
[ "$code" = 99 ] || fail "no carrier at open: exit code $code"
wait_for "No carrier..."
wait_for "Error code: 99"
written_back "no carrier at open"

# ... and with -C the door opens it all the same and runs until the sysop
# quits.
fresh
start_host closed ",telnet" -C
wait_for "Your choice"
keys q
code=$(wait_exit)
[ "$code" = 0 ] || fail "-C on a line without carrier: exit code $code"
echo "remote_ends: ok"
