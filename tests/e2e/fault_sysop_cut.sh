#!/usr/bin/env bash
# The caller's connection cut while the sysop has the call: in chat, at
# the More prompt of a file the sysop types to the caller, and in the middle
# of a ZMODEM send. The door runs in a terminal (the sysop's console) and
# waits for its caller; each cut ends it with exit code 99 and the door
# information back with what changed in the call (the string the caller
# saved, the level the sysop raised).
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/proc.bash"
CALLER=$KIT_SOURCE_DIR/tests/e2e/callers/caller.js
make_install localLogin=0 comPort=1 pageLength=6 sentBy="FROM THE HOST"
for i in $(seq 60); do printf "typed line %d\r\n" "$i"; done >"$WORK/node/TYPED.TXT"

# The door waits for its caller on a free port, shown on the console. Each
# call has a session of its own on the one tmux server: a server killed and
# started again at once can refuse the new session.
calls=0
start_call() {  # the line's options
  rm -f "$WORK/exit" "$WORK/node/KRV_SENT.DAT"
  calls=$((calls + 1))
  TMUX_SESSION="krv-$$-call$calls"
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:0$1 $DOOR"
  wait_for "waiting for a caller on 127.0.0.1:"
  PORT=$(screen_text | sed -n 's/.*waiting for a caller on 127\.0\.0\.1:\([0-9]*\).*/\1/p' | head -1)
  [ -n "$PORT" ] || fail "no port on the console"
}

# The caller saves slot 1, then holds on until told to cut (a file appears).
caller() {
  local out=$1; shift
  node "$CALLER" --port "$PORT" --out "$WORK/$out.txt" 'expect:Your choice' settle \
    send:3 'expect:CHOOSE YOUR STRING' settle send:1 'expect:Your choice' settle send:S settle "$@" cut
}

# The caller's S has written its record.
wait_saved() { poll test -s "$WORK/node/KRV_SENT.DAT" || fail "the caller's record was never saved"; }

check_end() {  # what was cut, what the door information must hold
  local code
  code=$(wait_exit)
  [ "$code" = 99 ] || fail "$1: exit code $code"
  "$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -q "$2" || fail "$1: the door information did not go back"
  "$HOSTFILE" set "$WORK/bbs/MRVDOOR.DA0" sentBy="FROM THE HOST" securityLevel=100 >/dev/null
}
saved='sentBy = "No Fucking String Saved....!"'

# Chat: the sysop opens it, the caller types, the line goes.
start_call ,telnet
# The caller's text coming back to it shows the door took it in chat.
caller chat 'expect:The sysop is here to chat with you.' 'send:hello sysop' 'expect:hello sysop' &
pid=$!
wait_saved
keys M-c
wait $pid || fail "the chat caller's steps"
check_end chat "$saved"

# The More prompt of a typed file: the sysop sends it, the caller sees the
# prompt and hangs up instead of answering (the door may be gone before the
# sysop's screen is looked at, so only the caller's side is checked).
start_call ,telnet
caller more 'expect:More [Y/n] >' &
pid=$!
wait_saved
keys M-t
wait_for "Enter path + filename"
keys -l "$WORK/node/TYPED.TXT"
keys Enter
wait $pid || fail "the More caller's steps"
check_end "More prompt" "$saved"
grep -aq "typed line 5" "$WORK/more.txt" || fail "the caller did not see the typed file"

# ZMODEM: rz takes the call on a plain line (no telnet) paced at 115200
# bit/s, so a megabyte takes a minute and a half; the sysop raises the
# caller's level and sends it, and the line goes a little way in. rz starts
# only once the sysop is at the prompt: its first ZRINIT would otherwise
# reach the door's menu as keys.
head -c 1000000 /dev/urandom >"$WORK/node/BIG.BIN"
mkdir -p "$WORK/recv"
cat >"$WORK/receiver.sh" <<EOS
#!/bin/sh
while [ ! -e "$WORK/go" ]; do sleep 0.05; done
exec rz -y -q
EOS
chmod +x "$WORK/receiver.sh"
start_call ,paced
(cd "$WORK/recv" && exec socat TCP:127.0.0.1:"$PORT" EXEC:"$WORK/receiver.sh" 2>"$WORK/rz.log") &
receiver=$!
wait_for "Your choice"
keys F2
wait_for "LvL \[100\]"
keys S-PageUp
wait_for "LvL \[105\]"
keys M-z
wait_for "Enter path & filename of the file to send"
touch "$WORK/go"
keys -l "$WORK/node/BIG.BIN"
keys Enter
received() {  # rz may take the name in lower case
  local f
  f=$(find "$WORK/recv" -type f -iname BIG.BIN | head -1)
  if [ -n "$f" ]; then stat -c %s "$f"; else echo 0; fi
}
under_way() { [ "$(received)" -gt 20000 ]; }
poll under_way || fail "the transfer was not under way: $(received) bytes"
got=$(received)
[ "$got" -gt 20000 ] && [ "$got" -lt 1000000 ] || fail "the transfer was not under way: $got bytes"
rz_pid=$(first_child "$receiver")
kill -KILL "$receiver" ${rz_pid:+"$rz_pid"}
wait "$receiver" 2>/dev/null || true
check_end ZMODEM "securityLevel = 105"
echo "fault_sysop_cut: ok"
