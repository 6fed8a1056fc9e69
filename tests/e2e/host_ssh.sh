#!/usr/bin/env bash
# A person with OpenSSH's client calls the board: the host key the board
# made and printed is the one the client is shown, any user name gets in,
# the board's own name question follows, the door's main screen, a string
# entered, chosen and saved into KRV_SENT.DAT, and after Q the goodbye and
# the client's own end of the connection. Then what a board does not give
# (a command, sftp, a port forward) is refused with a line in the log, and
# the next caller is served as before.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install
start_minihost --nodes 2 --ssh 127.0.0.1:0
ssh_port=$(sed -n 's/.*SSH callers on [^ ]*:\([0-9]*\) .*/\1/p' "$HOST_LOG")
fingerprint=$(sed -n 's/.*host key \(SHA256:[^ ]*\).*/\1/p' "$HOST_LOG")
[ -n "$ssh_port" ] && [ -n "$fingerprint" ] || fail "the SSH address and host key in the start line"
key=$WORK/bbs/ssh_host_key
[ "$(stat -c %a "$key")" = 600 ] || fail "the host key's mode: $(stat -c %a "$key")"

known=$WORK/known_hosts
ssh_call=(ssh -F /dev/null -p "$ssh_port" -o StrictHostKeyChecking=accept-new -o "UserKnownHostsFile=$known"
  -o BatchMode=yes)
start_in_tmux "$WORK" "${ssh_call[*]} -l guest 127.0.0.1"
wait_for "Welcome to The Sample Board, node 0."
wait_for "What is your name?"
keys -l "Sam Shell"
keys Enter
wait_for "Your choice"
screen_text | grep -q "K R V   S E N T - B Y" || fail "the door's main screen"
ssh-keygen -l -f "$known" | grep -qF "$fingerprint" || fail "the client was shown another host key"

# Room in slot 1, a string entered there, chosen and saved.
keys 4
wait_for "HOW MANY STRINGS DO YOU WANT TO DELETE"
keys 1 Enter
wait_for "WHiCH SENTBY-STRiNG"
keys 1 Enter
wait_for "Your choice"
keys 1
wait_for "How many strings do you want to enter"
keys 1 Enter
wait_for "Enter your string"
keys -l "Over @X0Essh"
keys Enter
wait_for "Your choice"
keys 3
wait_for "CHOOSE YOUR STRING"
keys 1
wait_for "Your choice"
keys S
wait_for "In force .*OVER"
keys q
wait_for "Goodbye, Sam Shell!"
screen_text | grep -q 'Your sent-by string: "OVER @X0ESSH"' || fail "the string handed back"
wait_for "Connection to 127.0.0.1 closed."
[ "$(wait_exit)" = 0 ] || fail "the client's exit code"
dat=$WORK/node/KRV_SENT.DAT
[ "$(sentby_field "$dat" 0 0)" = "Sam Shell" ] || fail "the record's name: $(sentby_field "$dat" 0 0)"
[ "$(sentby_field "$dat" 0 1)" = "OVER @X0ESSH" ] || fail "the record's slot 1: $(sentby_field "$dat" 0 1)"
grep -q "node 0: a ssh caller connected from 127.0.0.1" "$HOST_LOG" || fail "the host's log of the caller"
grep -q "node 0: the door for Sam Shell ended with exit code 0" "$HOST_LOG" || fail "the host's log of the door"

# Refused: each client fails, the log says what was refused, no node is used.
refused() {
  local what=$1; shift
  if "${ssh_call[@]}" "$@" </dev/null >/dev/null 2>&1; then fail "$what was served"; fi
  wait_log "ssh 127.0.0.1:[0-9]*: $what refused"
}
refused exec 127.0.0.1 cat /etc/passwd
refused 'subsystem "sftp"' -s 127.0.0.1 sftp
refused "port forwarding" -W 127.0.0.1:9 127.0.0.1
[ "$(log_count "a ssh caller connected")" = 1 ] || fail "a refused client was given a node"

echo "host_ssh: ok"
