#!/usr/bin/env bash
# Alt-Z with the names a sysop on a Linux board types, to the caller's rz:
# a path with "/" sends the file it names (not the one of that name in the
# node's directory), a wildcard sends every match, a name that does not
# exist sends nothing; the window's file-name field stays on its own row.
source "$(dirname "$0")/remote_lib.bash"

make_install localLogin=0 comPort=1 commType=0 userName="Re Mote"
mkdir -p "$WORK/node/out/sub"
head -c 60000 /dev/urandom >"$WORK/node/out/sub/data.bin"
head -c 20000 /dev/urandom >"$WORK/node/out/sub/more.bin"
echo "not a match" >"$WORK/node/out/sub/note.txt"
echo "the node's own data.bin, not the one asked for" >"$WORK/node/data.bin"

start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:0,paced $DOOR"
door_port
start_rz_caller
wait_for "Your choice"

# Sends what is typed at the prompt, with the caller's rz started for it.
send_named() {
  local typed=$1 go=$2
  keys M-z
  wait_for "Enter path & filename of the file to send, Esc=Quit"
  [ -z "$go" ] || { touch "$WORK/$go"; sleep 0.5; }
  keys -l "$typed"
  keys Enter
}
# The row under the file name: the frame's rule, whole.
rule_whole() { screen_text | grep -A1 "FileName-:" | tail -1 | sed 's/ *$//' | LC_ALL=C.UTF-8 grep -Eqx ' ─{78}'; }

send_named out/sub/data.bin go1
wait_for "FileName-: DATA.BIN"
poll rule_whole || fail "the file name ran onto the row below: $(screen_text | grep -A1 'FileName-:' | tail -1)"
poll test -s "$WORK/go1.rc" || fail "rz did not end"
[ "$(cat "$WORK/go1.rc")" = 0 ] || fail "rz failed"
cmp -s "$WORK/node/out/sub/data.bin" "$WORK/got_go1/data.bin" || fail "not the file the path named"
poll window_gone || fail "the window stayed after the send"

send_named out/sub/missing.bin ""
sleep 1
screen_shows "DownLoading" && fail "a window for a file that does not exist"
screen_text | grep -q "Your choice" || fail "the door's screen came back"

send_named 'out/sub/*.bin' go2
poll test -s "$WORK/go2.rc" || fail "rz did not end after the wildcard"
[ "$(cat "$WORK/go2.rc")" = 0 ] || fail "rz failed on the wildcard"
cmp -s "$WORK/node/out/sub/data.bin" "$WORK/got_go2/data.bin" || fail "data.bin of the wildcard"
cmp -s "$WORK/node/out/sub/more.bin" "$WORK/got_go2/more.bin" || fail "more.bin of the wildcard"
[ ! -e "$WORK/got_go2/note.txt" ] || fail "a file the wildcard does not match was sent"
poll window_gone || fail "the window stayed after the wildcard"

# The same wildcard to a web terminal's receiver, zmodem.js, when it is
# installed (scripts/install-deps).
ZMODEMJS=$KIT_SOURCE_DIR/tests/transfer/zmodemjs
if [ -d "$ZMODEMJS/node_modules/zmodem.js" ]; then
  end_tmux
  rm -f "$WORK/exit"
  mkdir -p "$WORK/got_js"
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:0 $DOOR"
  door_port
  start_caller "cd $WORK/got_js && node $ZMODEMJS/receive.js 127.0.0.1:$PORT . >$WORK/js.out 2>&1; echo \$? >$WORK/js.rc"
  wait_for "Your choice"
  send_named 'out/sub/*.bin' ""
  poll test -s "$WORK/js.rc" || fail "zmodem.js did not end"
  [ "$(cat "$WORK/js.rc")" = 0 ] || fail "zmodem.js failed: $(cat "$WORK/js.out")"
  cmp -s "$WORK/node/out/sub/data.bin" "$WORK/got_js/data.bin" || fail "data.bin to zmodem.js"
  cmp -s "$WORK/node/out/sub/more.bin" "$WORK/got_js/more.bin" || fail "more.bin to zmodem.js"
  [ ! -e "$WORK/got_js/note.txt" ] || fail "zmodem.js got a file the wildcard does not match"
fi
echo "zmodem_alt_z_names: ok"
