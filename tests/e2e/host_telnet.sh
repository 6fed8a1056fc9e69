#!/usr/bin/env bash
# A person with a real telnet client calls the minimal host: the welcome,
# the name echoed as typed with a backspace taken back, the door's main
# menu, a choice saved, and after Q the goodbye with the exit code and the
# string, then the host hangs up.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install
start_minihost --nodes 2
start_in_tmux "$WORK" "telnet 127.0.0.1 $HOST_PORT"
wait_for "Welcome to The Sample Board, node 0."
wait_for "What is your name?"
keys -l "Tel Nett"
keys BSpace
wait_for "What is your name? Tel Net *$"
keys Enter
wait_for "Your choice"
screen_text | grep -q "K R V   S E N T - B Y" || fail "the door's main screen"
keys 3
wait_for "CHOOSE YOUR STRING"
keys 2
wait_for "Your choice"
keys S
wait_for "In force .*No Fucking String Saved"  # the main screen again, with the string saved
keys q
wait_for "Goodbye, Tel Net!"
screen_text | grep -q "Back on The Sample Board from node 0: the door ended with exit code 0." || fail "the exit code"
screen_text | grep -q 'Your sent-by string: "No Fucking String Saved....!"' || fail "the string"
wait_for "Connection closed by foreign host."
grep -q 'call node=0 kind=telnet from=127.0.0.1 name="Tel Net" seconds=[0-9]* end="the door ended with exit code 0" sent-by="No Fucking String Saved....!"$' "$HOST_LOG" ||
  fail "the call's line in the log: $(grep call "$HOST_LOG")"
echo "host_telnet: ok"
