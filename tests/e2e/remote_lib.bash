# Helpers for the remote-session tests: the door in one tmux session (the
# sysop's console) waiting for a TCP caller on a free port, and the caller
# in a second one.
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
CALLER="$TMUX_SESSION-caller"

caller_text() { tmux capture-pane -p -t "$CALLER" -J 2>/dev/null; }
caller_keys() { tmux send-keys -t "$CALLER" "$@"; }
caller_cursor() { tmux display -p -t "$CALLER" '#{cursor_x},#{cursor_y}'; }
sysop_cursor() { tmux display -p -t "$TMUX_SESSION" '#{cursor_x},#{cursor_y}'; }

caller_fail() { echo "--- caller's screen ---" >&2; caller_text >&2 || true; fail "$@"; }

caller_shows() { caller_text | grep -q -- "$1"; }
caller_wait_for() { poll caller_shows "$1" || caller_fail "the caller's screen never showed: $1"; }

# Sets $PORT from what a door started with DOOR_COM1=listen:127.0.0.1:0
# says on the console.
door_port() {
  wait_for "waiting for a caller on 127.0.0.1:"
  PORT=$(screen_text | sed -n 's/.*waiting for a caller on 127\.0\.0\.1:\([0-9]*\).*/\1/p' | head -1)
  [ -n "$PORT" ] || fail "no port in the door's message"
}

# Starts the door on the sample installation with DOOR_COM1 listening on a
# free port (OPTIONS after it, e.g. ",telnet"), then sets $PORT. Extra
# arguments go to the door.
start_remote_door() {
  local options=$1; shift
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=listen:127.0.0.1:0$options $DOOR $*"
  door_port
}

# Runs the caller's command in its own 80x25 tmux session.
start_caller() {
  tmux new-session -d -s "$CALLER" -x 80 -y 25 "$* ; sleep 30"
}

# A caller whose rz takes each send in a directory of its own ($WORK/got_go1,
# $WORK/got_go2), started only once the test touches $WORK/go1 or go2 (rz's
# first ZRINIT would otherwise reach the door's menu as keys); rz's status
# lands in $WORK/go1.rc and go2.rc.
start_rz_caller() {
  cat >"$WORK/receiver.sh" <<EOS
#!/bin/sh
for go in go1 go2; do
  while [ ! -e "$WORK/\$go" ]; do sleep 0.1; done
  mkdir -p "$WORK/got_\$go" && cd "$WORK/got_\$go" && rz -y
  echo \$? > "$WORK/\$go.rc"
done
EOS
  chmod +x "$WORK/receiver.sh"
  start_caller "socat TCP:127.0.0.1:$PORT EXEC:$WORK/receiver.sh"
}

# The caller's terminal shows CP437 through this filter: controls pass as
# they are, 80h-FFh become the glyphs the sysop's console draws for them.
# The table is written out here, not taken from the door, so a wrong glyph
# on either side shows as a difference.
CP437=$WORK/cp437.js
cat >"$CP437" <<'EOF'
const high = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»' +
  '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const glyphs = [...high];
if (glyphs.length !== 128) throw new Error('CP437 table has ' + glyphs.length + ' glyphs');
process.stdin.on('data', (buf) => {
  let s = '';
  for (const b of buf) s += b < 0x80 ? String.fromCharCode(b) : glyphs[b - 0x80];
  process.stdout.write(s);
});
EOF

# Both screens the same, row by row and with the cursor in the same cell,
# within a few seconds (the caller's copy comes over the network a moment
# later). Rows are taken as shown, not joined where the caller's terminal
# wrapped a full row; blanks at the end of a row are not compared, since
# tmux keeps them only where a cell was written.
rows_of() { tmux capture-pane -p -t "$1" 2>/dev/null | sed 's/ *$//'; }
same_screens() {
  local what=$1
  for _ in $(seq 50); do
    if [ "$(rows_of "$TMUX_SESSION")" = "$(rows_of "$CALLER")" ] &&
      [ "$(sysop_cursor)" = "$(caller_cursor)" ]; then return 0; fi
    sleep 0.1
  done
  diff <(rows_of "$TMUX_SESSION") <(rows_of "$CALLER") >&2 || true
  echo "cursor: sysop $(sysop_cursor), caller $(caller_cursor)" >&2
  caller_fail "$what: the caller's screen differs from the sysop's"
}

# The door's process: the child of the sysop pane's shell.
door_pid() {
  local parent pid comm state ppid rest
  parent=$(tmux display -p -t "$TMUX_SESSION" '#{pane_pid}')
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid rest <"$stat" 2>/dev/null || continue
    [ "$ppid" = "$parent" ] && [ "$comm" = "($(basename "$DOOR"))" ] && { echo "$pid"; return 0; }
  done
}
# Its resident set in kB, from /proc.
door_rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# From the main menu, a new caller's way to the prompt for one string: its
# five slots are taken, so slot 1 is emptied first.
to_string_prompt() {
  caller_keys 4
  wait_for "HOW MANY STRINGS DO YOU WANT TO DELETE"
  caller_keys 1 Enter
  wait_for "WHiCH SENTBY-STRiNG"
  caller_keys 1 Enter
  wait_for "Your choice"
  caller_keys 1
  wait_for "How many strings do you want to enter"
  caller_keys 1 Enter
  wait_for "Enter your string"
}

# One whole call: the door on the sample installation for a remote caller
# on COM1 (commType, DOOR_COM1 options) and the caller's command in the
# second session (%PORT% in it becomes the door's port). The main, help,
# editor and list screens are compared; a string is edited with the cursor
# keys (typing overwrites), chosen, saved, and Q ends the door.
walk_a_call() {
  local commType=$1 options=$2 caller=$3
  tmux kill-server 2>/dev/null || true
  rm -f "$WORK/exit" "$WORK/node/KRV_SENT.DAT"
  make_install localLogin=0 comPort=1 commType="$commType" userName="Re Mote"
  start_remote_door "$options"
  start_caller "${caller//%PORT%/$PORT}"
  wait_for "Your choice"
  caller_wait_for "Your choice"
  same_screens "main screen"

  caller_keys h
  wait_for "PRESS A KEY TO RETURN"
  same_screens "help screen"
  caller_keys x
  wait_for "Your choice"

  to_string_prompt
  caller_keys abcdef Left Left xy
  wait_for "Enter your string: ABCDXY"
  same_screens "line editor after the cursor keys"
  caller_keys Enter
  wait_for "Your choice"
  caller_keys 2
  wait_for "PRESS A KEY TO CONTiNUE"
  screen_text | grep -q -- "- ABCDXY$" || fail "the edited string in the list"
  same_screens "list"
  caller_keys x
  wait_for "Your choice"
  caller_keys 3
  wait_for "CHOOSE YOUR STRING"
  caller_keys 1
  wait_for "Your choice"
  caller_keys s
  wait_in_force "ABCDXY"
  caller_keys q
  local code
  code=$(wait_exit)
  [ "$code" = 0 ] || fail "commType $commType: exit code $code"
  [ "$(sentby_field "$WORK/node/KRV_SENT.DAT" 0 1)" = "ABCDXY" ] || fail "commType $commType: slot 1 saved"
  "$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -q 'sentBy = "ABCDXY"' || fail "commType $commType: sentBy back"
}

# A raw caller over socat: what is written to descriptor 5 goes to the door,
# what the door sends lands in $WORK/from_door. Closing descriptor 5 is the
# caller hanging up: socat shuts its side down and reads on for 5 s, so
# anything the door still sent would be caught.
start_raw_caller() {
  rm -f "$WORK/to_door" "$WORK/from_door"
  mkfifo "$WORK/to_door"
  socat -t 5 STDIO "TCP:127.0.0.1:$PORT" <"$WORK/to_door" >"$WORK/from_door" 2>/dev/null &
  RAW_CALLER=$!
  exec 5>"$WORK/to_door"
}
send() { printf "$@" >&5; }
hang_up_raw() { exec 5>&-; }
# Waits until the raw caller is gone and has everything the door sent.
raw_caller_done() { wait "$RAW_CALLER" 2>/dev/null || true; }

# A tiny BBS host: it accepts one caller and runs the door with the
# caller's socket as descriptor 3 (DOOR_COM1=fd:3), as a board hands its
# line over; once the door has ended it writes "back at the board" to the
# caller, keeps the connection a few seconds and exits with the door's
# code. In the "closed" mode it is its own caller and hangs up before the
# door starts, so the door inherits a socket whose peer is gone.
HOST_JS=$WORK/host.js
cat >"$HOST_JS" <<'EOF_JS'
const net = require('net');
const { spawn } = require('child_process');
const [mode, ...door] = process.argv.slice(2);
const runDoor = (sock) => {
  const child = spawn(door[0], door.slice(1), { stdio: ['inherit', 'inherit', 'inherit', sock] });
  child.on('exit', (code, signal) => {
    const status = code === null ? 128 : code;
    if (mode === 'closed') process.exit(status);
    // A caller the door hung up is gone: the write fails, and says so.
    sock.on('error', (e) => console.log('host: the caller is gone (' + e.code + ')'));
    sock.write('back at the board\r\n');
    setTimeout(() => { sock.end(); process.exit(status); }, 3000);
  });
};
const server = net.createServer({ pauseOnConnect: true, allowHalfOpen: true }, (sock) => {
  server.close();
  if (mode === 'closed') setTimeout(() => runDoor(sock), 300); else runDoor(sock);
});
server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  console.log('host listening on ' + port);
  if (mode === 'closed') { const c = net.connect(port, '127.0.0.1', () => c.end()); }
});
EOF_JS

# Starts the host in the sysop's tmux session with the door under it (extra
# arguments go to the door); for "keep" it sets $PORT for the caller.
start_host() {
  local mode=$1 options=$2; shift 2
  start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_COM1=fd:3$options node $HOST_JS $mode $DOOR $*"
  if [ "$mode" = keep ]; then
    wait_for "host listening on "
    PORT=$(screen_text | sed -n 's/.*host listening on \([0-9]*\).*/\1/p' | head -1)
  fi
}
