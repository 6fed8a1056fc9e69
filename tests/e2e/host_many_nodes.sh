#!/usr/bin/env bash
# Ten callers at once through the minimal host, one on each node, all
# sharing one node directory and one KRV_SENT.DAT: each makes room, enters
# a string, chooses and saves it and quits. Then the same ten call again at
# once and save a second choice. KRV_SENT.DAT ends with each caller's
# record exactly once, holding both strings, and each goodbye carries the
# caller's choice of that call.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install
start_minihost
CALLERS=10
name_of() { printf 'Caller %02d' "$1"; }

run_wave() {  # wave number; each caller's steps come from steps_of
  local wave=$1 i pids=() failed=0
  for i in $(seq "$CALLERS"); do
    mapfile -t steps < <(steps_of "$wave" "$i")
    caller "wave$wave-$i" "${steps[@]}" &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "caller $((i + 1)) of wave $wave failed" >&2; failed=1; }
  done
  [ "$failed" = 0 ] || { cat "$HOST_LOG" >&2; fail "wave $wave"; }
}

steps_of() {
  local wave=$1 i=$2 name
  name=$(name_of "$i")
  if [ "$wave" = 1 ]; then
    one_string_steps "$name" "first of $i @X0Ehere"
  else
    # A returning caller: slot 1 holds the first string; the second goes
    # to slot 2.
    one_string_steps "$name" "second of $i" 2
  fi
}

check_wave() {
  local wave=$1 i want got
  for i in $(seq "$CALLERS"); do
    if [ "$wave" = 1 ]; then want="FIRST OF $i @X0EHERE"; else want="SECOND OF $i"; fi
    got=$(grep -a 'Your sent-by string' "$WORK/wave$wave-$i.txt" || true)
    [ "$got" = "Your sent-by string: \"$want\""$'\r' ] || fail "wave $wave caller $i's goodbye: $got"
    grep -aq "the door ended with exit code 0\." "$WORK/wave$wave-$i.txt" || fail "wave $wave caller $i's exit code"
  done
  [ "$(log_count 'ended with exit code 0')" = $((wave * CALLERS)) ] || { cat "$HOST_LOG" >&2; fail "doors ended"; }
}

check_file() {
  local file=$WORK/node/KRV_SENT.DAT r names wave=$1
  [ "$(stat -c %s "$file")" = $((261 * CALLERS)) ] || fail "KRV_SENT.DAT is $(stat -c %s "$file") bytes after wave $wave"
  names=$(for r in $(seq 0 $((CALLERS - 1))); do sentby_field "$file" "$r" 0; echo; done | sort)
  [ "$names" = "$(for i in $(seq "$CALLERS"); do name_of "$i"; echo; done | sort)" ] ||
    fail "the names in KRV_SENT.DAT after wave $wave: $names"
  for r in $(seq 0 $((CALLERS - 1))); do
    local name i slot1
    name=$(sentby_field "$file" "$r" 0)
    i=$((10#${name#Caller }))
    slot1=$(sentby_field "$file" "$r" 1)
    [ "$slot1" = "FIRST OF $i @X0EHERE" ] || fail "$name's slot 1: $slot1"
    if [ "$wave" = 2 ]; then
      [ "$(sentby_field "$file" "$r" 2)" = "SECOND OF $i" ] || fail "$name's slot 2"
    fi
  done
}

start=$(date +%s%N)
run_wave 1
wave1=$((($(date +%s%N) - start) / 1000000))
check_wave 1
check_file 1
[ "$(log_count 'is in the door')" = "$CALLERS" ] || fail "not every caller reached the door"
for n in $(seq 0 9); do grep -q "node $n: Caller .* is in the door" "$HOST_LOG" || fail "node $n was not used"; done

start=$(date +%s%N)
run_wave 2
wave2=$((($(date +%s%N) - start) / 1000000))
check_wave 2
check_file 2

# Every door was reaped; none of them or the host reported a sanitizer error.
reaped() { ! has_zombie_child "$HOST_PID"; }
poll reaped || fail "a door was left a zombie"
if grep -l "Sanitizer" "$HOST_LOG" "$WORK"/logs/* 2>/dev/null; then fail "sanitizer report"; fi

# Idle, with a caller at the name prompt, the host sleeps in poll.
caller idle 'expect:What is your name?' "mark:$WORK/at-prompt" "file:$WORK/measured" &
idle=$!
poll test -e "$WORK/at-prompt" || fail "the idle caller never reached the name prompt"
before=$(cpu_ticks "$HOST_PID")
sleep 1
after=$(cpu_ticks "$HOST_PID")
touch "$WORK/measured"
wait $idle || fail "the idle caller at the name prompt"
[ $((after - before)) -le 5 ] || fail "the host used $((after - before)) ticks of CPU in an idle second"

stop_minihost
tail -1 "$HOST_LOG" | grep -q "stopped" || fail "the host did not stop cleanly"
echo "host_many_nodes: ok ($CALLERS callers at once: first calls in $wave1 ms, second calls in $wave2 ms)"
