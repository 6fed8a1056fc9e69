#!/usr/bin/env bash
# The minimal host with all its nodes busy refuses a caller with a clear
# line; callers who vanish (before the name, right after it, by the dozen),
# who never answer or answer without end cost it nothing: their doors end
# with exit code 99, their nodes come free, and the next caller is served
# as usual.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install
start_minihost --nodes 2 --name-seconds 2

# Two callers hold both nodes at the main menu; a third is refused.
caller hold1 'expect:What is your name?' 'send:Holder One\r' 'expect:Your choice' \
  "file:$WORK/refused" hangup &
h1=$!
caller hold2 'expect:What is your name?' 'send:Holder Two\r' 'expect:Your choice' \
  "file:$WORK/refused" hangup &
h2=$!
wait_log "node 0: Holder .* is in the door"
wait_log "node 1: Holder .* is in the door"
caller busy eof || fail "the refused caller's connection"
grep -aq "^All 2 nodes are busy. Please call again later." "$WORK/busy.txt" || fail "refusal: $(cat -A "$WORK/busy.txt")"
grep -aq "What is your name" "$WORK/busy.txt" && fail "the refused caller was asked a name"
touch "$WORK/refused"  # the holders may go
wait $h1 && wait $h2 || fail "holders"
wait_log 'name="Holder One" .*end="the door ended with exit code 99"'
wait_log 'name="Holder Two" .*end="the door ended with exit code 99"'

# Callers who vanish before the name: a flood of connect-and-close, each
# either given a node it then leaves, refused while both are taken, or,
# when the host finds more of them waiting at once than one address has
# room for, sent off at once. The host is held still while the flood
# queues up, as a loaded machine would leave it.
flood=()
kill -STOP "$HOST_PID"
for _ in $(seq 40); do
  (exec 3<>/dev/tcp/127.0.0.1/"$HOST_PORT" && exec 3>&-) 2>/dev/null &
  flood+=($!)
done
queued() { [ "$(ss -Hltn "sport = :$HOST_PORT" | awk '{print $2}')" -ge 30 ]; }
poll queued || { kill -CONT "$HOST_PID"; fail "the flood never queued up"; }
kill -CONT "$HOST_PID"
wait "${flood[@]}" || true
caller gone-reset cut
gone() {
  echo $(($(log_count 'left before giving a name') + $(log_count 'refused: all nodes busy') +
    $(log_count 'dropped: too many at once from that address') - 1))
}
all_gone() { [ "$(gone)" -ge 41 ]; }
poll all_gone && [ "$(gone)" = 41 ] || fail "vanished callers: $(gone) of 41"

# Callers who give a name and vanish at once: the door starts, finds no
# carrier, ends with 99 and frees the node.
caller gone-after-name 'expect:What is your name?' 'send:Quick Vanish\r' cut
caller gone-blind 'send:Blind Vanish\r' hangup
wait_log 'name="Quick Vanish" .*end="the door ended with exit code 99"'
wait_log 'name="Blind Vanish" .*end="the door ended with exit code 99"'

# A caller who never answers is sent off after the name time.
caller silent 'expect:What is your name?' 'expect:No name given in time. Goodbye.' eof || fail "the silent caller"
# Empty answers, three times.
caller empty 'expect:What is your name?' 'send:\r' 'expect:What is your name?' 'send:   \r' \
  'expect:What is your name?' 'send:\r' 'expect:No name given. Goodbye.' eof || fail "the empty answers"

# A caller who sends and sends without ending the line.
caller flood 'expect:What is your name?' "send:$(printf 'x%.0s' $(seq 5000))" 'expect:That is no name. Goodbye.' eof ||
  fail "the endless name"

# Both nodes free again: a full call on node 0 with a goodbye.
kill -0 "$HOST_PID" || fail "the host died"
mapfile -t steps < <(one_string_steps "After All" "still here")
caller after "${steps[@]}" || fail "the call after the vanishing callers"
grep -aq 'Your sent-by string: "STILL HERE"' "$WORK/after.txt" || fail "goodbye after the vanishing callers"
grep -q "node 0: After All is in the door" "$HOST_LOG" || fail "node 0 was not free again"
if has_zombie_child "$HOST_PID"; then fail "a door was left a zombie"; fi
[ "$(log_count 'ended with exit code 99')" = 4 ] || fail "doors ended with 99: $(log_count 'ended with exit code 99')"
if grep -l "Sanitizer" "$HOST_LOG" "$WORK"/logs/* 2>/dev/null; then fail "sanitizer report"; fi
echo "host_busy_and_vanishing: ok"
