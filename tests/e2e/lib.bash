# Helpers for the end-to-end tests: a scratch sample installation and a
# tmux session whose screen the test reads.
set -euo pipefail
: "${KIT_SOURCE_DIR:?}" "${KIT_BINARY_DIR:?}"
DOOR=$KIT_BINARY_DIR/krvsent
HOSTFILE=$KIT_BINARY_DIR/krv-hostfile
WORK=$(mktemp -d /tmp/krv-e2e-XXXXXX)
TMUX_SESSION="krv-$$-$RANDOM"
export TMUX_TMPDIR=$WORK
cleanup() {
  tmux kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; echo "--- screen ---" >&2; screen_text >&2 || true; exit 1; }

# A copy of the sample installation with its host files for node 0.
make_install() {
  cp -r "$KIT_SOURCE_DIR/examples/bbs" "$KIT_SOURCE_DIR/examples/node" "$WORK/"
  "$KIT_SOURCE_DIR/examples/make-host-files" "$WORK/bbs" "$HOSTFILE" "$@" >/dev/null
}

# Starts a command in a detached 80x25 tmux session; its exit code lands
# in $WORK/exit when it ends.
start_in_tmux() {
  local dir=$1; shift
  tmux new-session -d -s "$TMUX_SESSION" -x 80 -y 25 -c "$dir" \
    "env TERM=${TERM_INSIDE:-xterm-256color} $* ; echo \$? > $WORK/exit; sleep 30"
}

# Ends the tmux server with its sessions and waits until it is gone, so the
# next start_in_tmux gets a new one.
tmux_gone() { ! tmux ls >/dev/null 2>&1; }
end_tmux() {
  tmux kill-server 2>/dev/null || true
  poll tmux_gone || fail "the old tmux server did not end"
}

screen_text() { tmux capture-pane -p -t "$TMUX_SESSION" -J 2>/dev/null; }
screen_row() { screen_text | sed -n "${1}p"; }

# Runs a check (a command and its arguments) every 0.1 s until it succeeds,
# at most ~30 s: a machine with two cores running the sanitizer build can be
# that slow. Fails when the check never succeeded.
poll() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

screen_shows() { screen_text | grep -q -- "$1"; }
# The transfer window is off the sysop's screen.
window_gone() { ! screen_shows "DownLoading"; }
# Waits until the screen shows a text (a grep pattern).
wait_for() { poll screen_shows "$1" || fail "screen never showed: $1"; }

# Screen row $1 without its trailing blanks.
row() { screen_row "$1" | sed 's/ *$//'; }
row_matches() { row "$1" | grep -qE -- "$2"; }
# Waits until screen row $1 matches the extended pattern $2.
wait_row() { poll row_matches "$1" "$2" || fail "row $1 never matched: $2"; }

keys() { tmux send-keys -t "$TMUX_SESSION" "$@"; }

# Waits until row 10 shows TEXT from column 22, where the main screen has
# the string in force: S saving a choice redraws it there.
in_force_is() { local r; r=$(screen_row 10); [ "${r:21:${#1}}" = "$1" ]; }
wait_in_force() { poll in_force_is "$1" || fail "row 10 never showed the string in force: $1"; }

# At the main menu: chooses slot SLOT, which must then show TEXT as the
# chosen string (row 11, column 22), saves with the key SAVE and quits with
# QUIT; the door must end with 0 and hand TEXT back to the host.
choose_save_quit() {
  local slot=$1 text=$2 save=$3 quit=$4 row11 code
  keys 3
  wait_for "CHOOSE YOUR STRING"
  keys "$slot"
  wait_for "Your choice"
  row11=$(screen_row 11)
  [ "${row11:21:${#text}}" = "$text" ] || fail "chosen string on row 11: '${row11:21}'"
  keys "$save"
  wait_in_force "$text"
  keys "$quit"
  code=$(wait_exit)
  [ "$code" = 0 ] || fail "exit code $code"
  "$HOSTFILE" show "$WORK/bbs/MRVDOOR.DA0" | grep -qF "sentBy = \"$text\"" || fail "sentBy written back"
}

# Waits for the program in tmux to end and prints its exit code.
wait_exit() {
  poll test -s "$WORK/exit" || fail "the program did not end"
  cat "$WORK/exit"
}

# Field of record R (0-based) of KRV_SENT.DAT: 0 the name, 1-5 the slots.
sentby_field() {
  local file=$1 record=$2 field=$3 offset len
  offset=$((record * 261 + (field == 0 ? 0 : 31 + (field - 1) * 46)))
  len=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
  dd if="$file" bs=1 skip=$((offset + 1)) count="$len" status=none
}
