#!/usr/bin/env bash
# A configured line is opened, and its caller waited for, only when the
# door opens the port: the help screen, -L and a local session from the
# door information never wait. The host's SIGTERM while the door waits for
# its caller ends it through the exit path. A port that is not set up as
# the door opens it says which setting to change, without taking a call.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/remote_lib.bash"

listen="DOOR_COM1=listen:127.0.0.1:0"

# Sessions that never open the port.
for args in "-?" "-L" ""; do
  end_tmux
  rm -rf "$WORK/bbs" "$WORK/node" "$WORK/exit"
  make_install localLogin=1 comPort=1
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs $listen $DOOR $args"
  if [ "$args" = "-?" ]; then
    code=$(wait_exit)
    [ "$code" = 0 ] || fail "$args: exit code $code"
  else
    wait_for "Your choice"
    keys q
    code=$(wait_exit)
    [ "$code" = 0 ] || fail "'$args': exit code $code"
  fi
  ! screen_shows "waiting for a caller" || fail "'$args' waited for a caller"
done

# SIGTERM while waiting for the caller: exit code 255, records written back.
end_tmux
rm -rf "$WORK/bbs" "$WORK/node" "$WORK/exit"
make_install localLogin=0 comPort=1 minutesRemaining=60
start_remote_door ""
pid=$(door_pid)
[ -n "$pid" ] || fail "no door process"
kill -TERM "$pid"
code=$(wait_exit)
[ "$code" = 255 ] || fail "SIGTERM while waiting: exit code $code"
"$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -qE 'minutesRemaining = (59|60)' || fail "record written back"

# Ports set up otherwise than the door opens them: the reason, the
# port layer's code, and no caller taken.
check_mismatch() {
  local commType=$1 com1=$2 expected=$3 message=$4
  end_tmux
  rm -rf "$WORK/bbs" "$WORK/node" "$WORK/exit"
  make_install localLogin=0 comPort=1 commType="$commType"
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs ${com1:+DOOR_COM1=$com1} $DOOR"
  code=$(wait_exit)
  [ "$code" = "$expected" ] || fail "commType $commType, DOOR_COM1=$com1: exit code $code"
  screen_shows "$message" || fail "commType $commType, DOOR_COM1=$com1: the reason"
  ! screen_shows "waiting for a caller" || fail "commType $commType, DOOR_COM1=$com1: waited for a caller"
}
check_mismatch 1 "" 202 "COM1 has no line: set DOOR_COM1"
check_mismatch 3 "" 134 "COM1 has no line: set DOOR_COM1 with the option \"fossil\""
check_mismatch 3 "listen:127.0.0.1:0" 134 "DOOR_COM1 is a UART line, but the door asks the FOSSIL driver"
check_mismatch 1 "listen:127.0.0.1:0,fossil" 202 "DOOR_COM1 is a FOSSIL port (\"fossil\"), but the door looks for a UART"
echo "line_opened_on_use: ok"
