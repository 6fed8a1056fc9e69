#!/usr/bin/env bash
# A caller with a web browser: headless Chromium opens the board's page and
# reads its terminal's cells; the caller answers the name question (a typo
# taken back with Backspace), enters a string with the editing keys
# (Backspace, Home, End, the cursor keys), chooses and saves it. The sysop,
# attached to that node's console, sends a 300000-byte random file with
# Alt-Z, which arrives in the browser's download folder byte for byte; a
# second, larger one the sysop cancels with Esc, and the page goes on
# showing the door. The caller quits; the string is in KRV_SENT.DAT and
# went back to the board.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
source "$(dirname "$0")/web/web.bash"
make_install
mkdir -p "$WORK/files" "$WORK/downloads"
head -c 300000 /dev/urandom >"$WORK/files/big.bin"
head -c 30000000 /dev/urandom >"$WORK/files/huge.bin"
DOOR_DRIVE_F=$WORK/files start_minihost --nodes 2 --board krv-web --web 127.0.0.1:0
web_port

browser_caller --downloads "$WORK/downloads" --timeout 60 \
  'expect:What is your name?' 'type:Web Callet\br\r' 'expect:Your choice' settle \
  type:4 'expect:DELETE (0-5)?' settle 'type:1\r' 'expect:WHiCH SENTBY' settle 'type:1\r' \
  'expect:Your choice' settle type:1 'expect:(max. 5)?' settle 'type:1\r' 'expect:Enter your string:' settle \
  'type:xello wev' key:Home type:H key:End 'type:\bb!' key:ArrowLeft 'type:?\r' 'expect:Your choice' settle \
  type:3 'expect:CHOOSE YOUR STRING' settle type:1 'expect:Your choice' settle \
  type:S 'expect:In force .......  HELLO WEB?' settle "mark:$WORK/saved" \
  download:big.bin 'expect:Your choice' settle \
  'status:Receiving huge.bin' "mark:$WORK/receiving" 'status:The transfer was cancelled.' "mark:$WORK/cancelled" \
  type:2 'expect:PRESS A KEY' settle type:x 'expect:Your choice' settle \
  type:Q 'expect:Back on The Sample Board from node 0: the door ended with exit code 0.' ended \
  >"$WORK/browser.txt" 2>&1 &
browser=$!
poll test -e "$WORK/saved" || { cat "$WORK/browser.txt" >&2; fail "the web caller never saved a string"; }
wait_log "node 0: Web Caller is in the door"
grep -q "node 0: a web caller connected from 127.0.0.1" "$HOST_LOG" || fail "the host's log of the web caller"

# The sysop's terminal: tmux attached to the node's console.
start_in_tmux "$WORK" "env -u TMUX tmux -L krv-web attach -t krv-web-node0"
wait_for "Your choice"
keys M-z
wait_for "Enter path & filename of the file to send, Esc=Quit"
keys 'F:\BIG.BIN' Enter
poll test -e "$WORK/downloads/big.bin" || fail "the file never reached the browser's downloads"
cmp "$WORK/files/big.bin" "$WORK/downloads/big.bin" || fail "the download differs from the file sent"
# The page has the file before the send's last exchange is over, and the
# send takes the sysop's keys as it watches for Esc: Alt-Z once it is done.
poll window_gone || fail "the window stayed after the send"
keys M-z
wait_for "Enter path & filename of the file to send, Esc=Quit"
keys 'F:\HUGE.BIN' Enter
poll test -e "$WORK/receiving" || fail "the second file never began to arrive"
keys Escape
poll test -e "$WORK/cancelled" || fail "the page did not see the transfer cancelled"
keys C-b d
[ "$(wait_exit)" = 0 ] || { cat "$WORK/browser.txt" >&2; fail "tmux attach did not detach"; }

wait $browser || { cat "$WORK/browser.txt" >&2; fail "the web caller's session"; }
wait_log 'call node=0 kind=web from=127.0.0.1 name="Web Caller" seconds=[0-9]* end="the door ended with exit code 0" sent-by="HELLO WEB?"'
"$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -qF 'sentBy = "HELLO WEB?"' || fail "the string went back to the board"
found=no
for ((r = 0; r * 261 < $(stat -c %s "$WORK/node/KRV_SENT.DAT"); r++)); do
  [ "$(sentby_field "$WORK/node/KRV_SENT.DAT" $r 0)" = "Web Caller" ] || continue
  [ "$(sentby_field "$WORK/node/KRV_SENT.DAT" $r 1)" = "HELLO WEB?" ] || fail "KRV_SENT.DAT holds the string as typed"
  found=yes
done
[ $found = yes ] || fail "KRV_SENT.DAT has no record of Web Caller"
echo "host_web: ok"
