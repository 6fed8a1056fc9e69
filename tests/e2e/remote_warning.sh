#!/usr/bin/env bash
# The two-minute warning at the main prompt, with a telnet caller: it goes
# on the row above the prompt, moved left so that it ends before the last
# column, and the prompt's row and the cursor stay as they were, on both
# screens alike.
source "$(dirname "$0")/remote_lib.bash"
make_install localLogin=0 comPort=1 commType=0 minutesRemaining=2
start_remote_door ",telnet"
start_caller "telnet 127.0.0.1 $PORT | node $CP437"
warning="Warning: Less then 2 minutes remaining for this call."
wait_for "$warning"
caller_wait_for "$warning"
same_screens "the main screen with the warning"
r17=$(screen_row 17)
[ "${r17:26:${#warning}}" = "$warning" ] || fail "the warning ends at column 79: '$r17'"
row_matches 18 '^ ▄▄▄ Your choice \(1-4 S H Q\):$' || fail "the prompt's row: '$(row 18)'"
[ -z "$(row 19)" ] || fail "row 19: '$(row 19)'"
[ "$(sysop_cursor)" = "31,17" ] || fail "the cursor left the prompt: $(sysop_cursor)"
caller_keys q
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
echo "remote_warning: ok"
