#!/usr/bin/env bash
# The console demo on a real terminal (tmux, 80x25): the ANSI screen shows
# with its box drawing as Unicode, keys come back as BIOS codes with their
# shift flags, Esc ends it with exit code 0 and leaves the last screen.
# Run once with TERM=xterm-256color and once with TERM=screen, whose
# terminfo lacks the shifted keys tmux sends anyway.
set -u
BIN="${KIT_BINARY_DIR:?}/console_demo"
command -v tmux >/dev/null || { echo "tmux is needed for this test"; exit 1; }
[ -x "$BIN" ] || { echo "no $BIN: build the console_demo target"; exit 1; }

WORK=$(mktemp -d)
SOCKET="console_demo_$$"
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }
trap 'T kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
failures=0

fail() { echo "FAIL [$TERM_INSIDE]: $*"; failures=$((failures + 1)); }

screen_text() { T capture-pane -p -t demo; }

# Waits (bounded) until row $1 of the pane reads exactly $2.
expect_row() {
    local row=$1 want=$2 got=""
    for _ in $(seq 1 50); do
        got=$(screen_text | sed -n "${row}p" | sed 's/ *$//')
        [ "$got" = "$want" ] && return 0
        sleep 0.1
    done
    fail "row $row: wanted '$want', got '$got'"
    return 1
}

# Sends one key and waits for the demo's echo of its BIOS code.
expect_key() {
    local key=$1 want=$2
    T send-keys -t demo "$key"
    expect_row 24 "key: $want" || echo "  (after sending $key)"
}

run_demo() {
    TERM_INSIDE=$1
    rm -f "$WORK/exit"
    T new-session -d -s demo -x 80 -y 25 \
        "env TERM=$TERM_INSIDE LANG=C.UTF-8 '$BIN'; echo \$? > '$WORK/exit'; sleep 30"

    expect_row 1 "╔══════════════════════════════╗"
    expect_row 2 "║   KRV  console demo          ║"
    expect_row 3 "╚══════════════════════════════╝"
    expect_row 5 "  ░░▒▒▓▓██▀▀▄▄▌▐                       saved cursor"
    expect_row 7 "  ┌──────┬───────┐"
    expect_row 8 "  │ left │ right │"
    expect_row 9 "  └──────┴───────┘"
    expect_row 11 "   reverse  blink ■ · ∙ ↑↓→▲▼ done"
    expect_row 23 "Press keys to see their BIOS codes; Esc or q ends."

    expect_key a      "scan=1E char=61 shift=00"
    expect_key A      "scan=1E char=41 shift=02"
    expect_key F1     "scan=3B char=00 shift=00"
    expect_key F10    "scan=44 char=00 shift=00"
    expect_key S-Up   "scan=48 char=00 shift=02"
    expect_key S-Down "scan=50 char=00 shift=02"
    expect_key S-Left "scan=4B char=00 shift=02"
    expect_key S-Right "scan=4D char=00 shift=02"
    expect_key S-Home "scan=47 char=00 shift=02"
    expect_key S-End  "scan=4F char=00 shift=02"
    expect_key S-PageUp "scan=49 char=00 shift=02"
    expect_key S-PageDown "scan=51 char=00 shift=02"
    expect_key Up     "scan=48 char=00 shift=00"
    expect_key M-c    "scan=2E char=00 shift=08"
    expect_key M-t    "scan=14 char=00 shift=08"
    expect_key Enter  "scan=1C char=0D shift=00"
    expect_key BSpace "scan=0E char=08 shift=00"

    T send-keys -t demo Escape
    for _ in $(seq 1 50); do [ -s "$WORK/exit" ] && break; sleep 0.1; done
    if [ "$(cat "$WORK/exit" 2>/dev/null)" != 0 ]; then
        fail "exit code '$(cat "$WORK/exit" 2>/dev/null)' after Esc, wanted 0"
    fi
    # The terminal keeps the last screen, with the echo of the Esc key.
    local after
    after=$(screen_text)
    grep -qF "║   KRV  console demo          ║" <<<"$after" || fail "the last screen is gone after the end"
    grep -qF "key: scan=01 char=1B shift=00" <<<"$after" || fail "the final key line is gone after the end"
    T kill-session -t demo 2>/dev/null
}

run_demo xterm-256color
run_demo screen

# Ctrl-C is the sysop's Ctrl-Break: the demo ends with exit code 255.
TERM_INSIDE=xterm-256color
rm -f "$WORK/exit"
T new-session -d -s demo -x 80 -y 25 "env TERM=xterm-256color LANG=C.UTF-8 '$BIN'; echo \$? > '$WORK/exit'; sleep 30"
expect_row 23 "Press keys to see their BIOS codes; Esc or q ends."
T send-keys -t demo C-c
for _ in $(seq 1 50); do [ -s "$WORK/exit" ] && break; sleep 0.1; done
[ "$(cat "$WORK/exit" 2>/dev/null)" = 255 ] || fail "exit code '$(cat "$WORK/exit" 2>/dev/null)' after Ctrl-C, wanted 255"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "console demo: all checks passed"
