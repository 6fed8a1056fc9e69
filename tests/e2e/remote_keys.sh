#!/usr/bin/env bash
# A telnet caller on a terminal of today: Backspace arrives as DEL, Home,
# End and Delete as VT220 sequences, the cursor keys in application mode.
# At the string prompt the edited string is saved as typed; in chat DEL
# erases and the keys without a character (Insert, PgUp, PgDn) show
# nothing; both screens stay the same throughout.
source "$(dirname "$0")/remote_lib.bash"
make_install localLogin=0 comPort=1 commType=0 userName="Re Mote"
start_remote_door ",telnet"
start_caller "telnet 127.0.0.1 $PORT | node $CP437"
wait_for "Your choice"
caller_wait_for "Your choice"

# Bytes exactly as the caller's terminal sends them.
caller_bytes() { tmux send-keys -t "$CALLER" -H "$@"; }

# One string: "abx", DEL, "c", ESC[3~, "d", ESC O D, "e", ESC[1~, "z",
# ESC[F, "f".
to_string_prompt
caller_bytes 61 62 78 7f 63 1b 5b 33 7e 64 1b 4f 44 65 1b 5b 31 7e 7a 1b 5b 46 66
wait_for "Enter your string: ZBCEF"
same_screens "the string prompt after DEL and the sequences"
caller_keys Enter
wait_for "Your choice"
caller_keys 2
wait_for "PRESS A KEY TO CONTiNUE"
screen_text | grep -q -- "- ZBCEF$" || fail "the edited string in the list"
caller_keys x
wait_for "Your choice"

# Chat: the terminal's own keys, as tmux sends them for its TERM.
keys M-c
wait_for "The sysop is here to chat with you."
caller_wait_for "The sysop is here to chat with you."
caller_keys -l "hellox"
wait_for "hellox"
caller_keys BSpace IC PPage NPage
caller_keys -l "!"
wait_for "hello!"
caller_wait_for "hello!"
same_screens "chat after DEL, Insert, PgUp and PgDn"
caller_keys Escape
wait_for "The sysop has left the chat."

caller_keys s
caller_keys q
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
[ "$(sentby_field "$WORK/node/KRV_SENT.DAT" 0 1)" = "ZBCEF" ] || fail "slot 1 saved: $(sentby_field "$WORK/node/KRV_SENT.DAT" 0 1)"
echo "remote_keys: ok"
