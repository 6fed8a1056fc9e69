#!/usr/bin/env bash
# Alt-Z in a remote session, as the sysop sees it: the prompt on the bar's
# rows, the transfer window while a file goes to the caller's rz over a
# paced line, Esc cancelling it (rz is told and stops), the door's screen
# back as it was; then a second file sent to the end arrives whole with its
# time. The caller's rz starts only once the sysop is at the prompt (its
# first ZRINIT would otherwise reach the door's menu as keys).
source "$(dirname "$0")/remote_lib.bash"

make_install localLogin=0 comPort=1 commType=0 userName="Re Mote"
mkdir -p "$WORK/files"
head -c 400000 /dev/urandom >"$WORK/files/big.bin"
head -c 50000 /dev/urandom >"$WORK/files/small.bin"
touch -d '2021-03-04 05:06:08' "$WORK/files/small.bin"

start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_DRIVE_F=$WORK/files DOOR_COM1=listen:127.0.0.1:0,paced $DOOR"
door_port
start_rz_caller
wait_for "Your choice"
before=$(screen_text)

keys M-z
wait_for "Enter path & filename of the file to send, Esc=Quit"
touch "$WORK/go1"
sleep 0.5
keys 'F:\BIG.BIN' Enter
wait_for "DownLoading"
wait_for "FileName-: BIG.BIN"
wait_for "INTERNAL Z-MODEM TRANSFER WINDOW"
screen_text | grep -q "FileSize.*400000 *Bytes" || fail "the window shows the file's size"
# Esc once the file is partly across (rz may take the name in lower case).
under_way() {
  local f
  f=$(find "$WORK/got_go1" -type f -iname big.bin 2>/dev/null | head -1)
  [ -n "$f" ] && [ "$(stat -c %s "$f")" -gt 20000 ]
}
poll under_way || fail "the transfer was not under way"
keys Escape
poll test -s "$WORK/go1.rc" || fail "rz did not stop after Esc"
[ "$(cat "$WORK/go1.rc")" != 0 ] || fail "rz reported success for a cancelled transfer"
poll window_gone || fail "the window stayed after Esc"
screen_text | grep -q "Your choice" || fail "the door's screen came back"

keys M-z
wait_for "Enter path & filename of the file to send, Esc=Quit"
touch "$WORK/go2"
sleep 0.5
keys 'F:\SMALL.BIN' Enter
poll test -s "$WORK/go2.rc" || fail "rz did not end after the second send"
[ "$(cat "$WORK/go2.rc" 2>/dev/null)" = 0 ] || fail "rz did not receive the second file"
cmp -s "$WORK/files/small.bin" "$WORK/got_go2/small.bin" || fail "the file arrived changed"
[ "$(stat -c %Y "$WORK/files/small.bin")" = "$(stat -c %Y "$WORK/got_go2/small.bin")" ] || fail "the file's time was not kept"
poll window_gone || fail "the window stayed after the send"
screen_text | grep -q "Your choice" || fail "the door's screen came back after the send"
echo "zmodem_alt_z: ok"
