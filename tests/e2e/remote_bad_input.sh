#!/usr/bin/env bash
# A telnet caller that sends everything a line can carry besides keys:
# negotiation of every verb and option, subnegotiations (long ones, with
# doubled IACs, with menu letters inside), the other telnet commands, NUL
# bytes, IAC IAC, bytes above 7Fh, a lone CR, and a flood of several
# megabytes while the door draws. The door keeps working: no stray key
# reaches the line editor or the menus, it still answers a menu key
# afterwards, and its memory stays bounded while the flood waits.
source "$(dirname "$0")/remote_lib.bash"
FLOOD_MB=${FLOOD_MB:-3}

# The bytes, made once. Option and subnegotiation bytes include the menu
# keys (1-4, H, Q, S in both cases), so one that leaked would be seen.
node - "$WORK" "$FLOOD_MB" <<'EOF'
const fs = require('fs');
const [dir, floodMb] = process.argv.slice(2);
const IAC = 255, SB = 250, SE = 240;
const verbs = [251, 252, 253, 254];  // WILL WONT DO DONT
const text = (s) => [...Buffer.from(s, 'latin1')];
const neg = [];
for (const v of verbs) for (let o = 0; o < 256; ++o) neg.push(IAC, v, o);
neg.push(IAC, SB, 24, 0, ...text('q1hSQ'), IAC, SE);           // terminal type
neg.push(IAC, SB, 31, 0, 80, 0, 24, IAC, SE);                  // window size
neg.push(IAC, SB, 39, ...text('Q'.repeat(1000)), IAC, SE);     // longer than any buffer
neg.push(IAC, SB, 1, IAC, IAC, ...text('hq'), IAC, IAC, IAC, SE);
neg.push(IAC, SB, 5, ...text('s4'), IAC, 241);                 // ended by a command, not SE
for (const c of [241, 242, 244, 245, 246, 247, 248, 249]) neg.push(IAC, c);  // NOP DM IP AO AYT EC EL GA
neg.push(0, 0, 0);
fs.writeFileSync(dir + '/negotiation.bin', Buffer.from(neg));
// Keys the main menu ignores: IAC IAC (data FFh), bytes above 7Fh, NULs,
// a lone CR, CR LF, a telnet break.
const junk = [IAC, IAC, IAC, IAC];
for (let b = 0x80; b < 0xff; ++b) junk.push(b);
junk.push(0, 0, 13, 13, 10, IAC, 243, 0);
fs.writeFileSync(dir + '/junk.bin', Buffer.from(junk));
// The flood: bytes the menu ignores, without ESC (it would start a cursor
// sequence or quit) or IAC.
const menu = new Set(text('1234HhQqSs\x1b'));
const pool = [];
for (let b = 0; b < 255; ++b) if (!menu.has(b)) pool.push(b);
const flood = Buffer.alloc(floodMb * 1024 * 1024);
let x = 12345;
for (let i = 0; i < flood.length; ++i) { x = (x * 1103515245 + 12345) >>> 0; flood[i] = pool[x % pool.length]; }
fs.writeFileSync(dir + '/flood.bin', flood);
EOF

make_install localLogin=0 comPort=1 commType=0
start_remote_door ",telnet"
start_raw_caller
wait_for "Your choice"
door=$(door_pid)
[ -n "$door" ] || fail "the door's process"

# Negotiation in the middle of typing: the field gets only the keys.
send 4; wait_for "HOW MANY STRINGS DO YOU WANT TO DELETE"
send '1\r'; wait_for "WHiCH SENTBY-STRiNG"
send '1\r'; wait_for "Your choice"
send 1; wait_for "How many strings do you want to enter"
send '1\r'; wait_for "Enter your string"
send ab
wait_for "Enter your string: AB"
cat "$WORK/negotiation.bin" >&5
send 'c\r'
wait_for "Your choice"
send 2
wait_for "PRESS A KEY TO CONTiNUE"
screen_text | grep -q -- "- ABC$" || fail "the string typed around the negotiation"
send x
wait_for "Your choice"

# Keys the menu does not take change nothing.
cat "$WORK/junk.bin" >&5
sleep 1
[ -s "$WORK/exit" ] && fail "the door ended on junk at the menu"
screen_text | grep -q "Your choice" || fail "the menu left on junk"
send h
wait_for "PRESS A KEY TO RETURN"
send x
wait_for "Your choice"

# The flood arrives while the door draws the list and the menu again, and
# a menu key after it; the door's memory must not follow the flood while
# the door works through it.
rss_before=$(door_rss_kb "$door")
send 2
{ cat "$WORK/flood.bin"; printf h; } >&5 &
flooder=$!
rss_max=$rss_before
answered=
for _ in $(seq 600); do
  rss=$(door_rss_kb "$door")
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  screen_text | grep -q "PRESS A KEY TO RETURN" && { answered=1; break; }
  sleep 0.2
done
[ -n "$answered" ] || fail "no answer to the menu key sent after the flood"
wait "$flooder"
grow=$((rss_max - rss_before))
echo "flood of $FLOOD_MB MB: resident set $rss_before kB before, at most $rss_max kB during"
[ "$grow" -lt 2048 ] || fail "the door's resident set grew by $grow kB during the flood"
send x
wait_for "Your choice"
send s
one_record() { [ "$(stat -c %s "$WORK/node/KRV_SENT.DAT" 2>/dev/null)" = 261 ]; }
poll one_record || fail "S saved no record"
send q
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
[ "$(sentby_field "$WORK/node/KRV_SENT.DAT" 0 1)" = "ABC" ] || fail "slot 1 saved: $(sentby_field "$WORK/node/KRV_SENT.DAT" 0 1)"
hang_up_raw
raw_caller_done
echo "remote_bad_input: ok"
