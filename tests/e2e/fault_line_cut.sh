#!/usr/bin/env bash
# The caller's connection cut, through the minimal host, at each kind of
# moment a call without the sysop has: the main menu, the line editor half
# way through a string, a key wait, a choice prompt, and a screen file in
# the middle of being sent. Each time the door ends with exit code 99, the
# door information goes back to the host with the string saved before the
# cut (and nothing else changed), KRV_SENT.DAT keeps only what was saved,
# and the node is free for the next caller.
# The cuts where the sysop takes part (chat, a typed file's More prompt,
# a ZMODEM send) are in fault_sysop_cut.sh.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install
"$HOSTFILE" create "$WORK/template" --type doorinfo userName=x minutesRemaining=45 securityLevel=33 sentBy="FROM THE HOST" \
  comment="kept as it is" >/dev/null
# A help screen long enough to be still on its way when the line goes.
{
  printf '\e[1;1H\e[0;1;36mA LONG HELP SCREEN\r\n'
  for i in $(seq 10000); do printf '\e[0;3%dmline %05d of a long help screen for a slow line\r\n' $((i % 7 + 1)) "$i"; done
} >"$WORK/node/KRV_HELP.ANS"
start_minihost --nodes 1 --template "$WORK/template"

# Every caller first chooses slot 1 and saves: the string in force is then
# the default text, which the door must hand back although the line is gone.
saved_steps() {
  printf '%s\n' 'expect:What is your name?' "send:$1\\r" 'expect:Your choice' settle \
    send:3 'expect:CHOOSE YOUR STRING' settle send:1 'expect:Your choice' settle send:S settle
}
moments=(
  "menu|"
  "editor|send:4 expect:DELETE_(0-5)? settle send:1\\r expect:WHiCH_SENTBY settle send:3\\r expect:Your_choice settle send:1 expect:(max._5)? settle send:1\\r expect:Enter_your_string: settle send:half_a_str"
  "key-wait|send:2 expect:PRESS_A_KEY_TO_CONTiNUE settle"
  "choice|send:3 expect:CHOOSE_YOUR_STRING settle"
  "screen-file|send:H expect:line_00100"
)
for entry in "${moments[@]}"; do
  moment=${entry%%|*}
  name="Cut At $moment"
  mapfile -t steps < <(saved_steps "$name")
  for s in ${entry#*|}; do steps+=("${s//_/ }"); done
  caller "cut-$moment" "${steps[@]}" cut || fail "$moment: the caller's steps"
  wait_log "name=\"$name\" .*end=\"the door "
  grep -q "name=\"$name\" .*end=\"the door ended with exit code 99\" sent-by=\"No Fucking String Saved....!\"" "$HOST_LOG" ||
    { cat "$HOST_LOG" >&2; fail "$moment: the door's end"; }

  # The door information: the saved string and the minutes left; every
  # other byte as the host wrote it (the template with the call's name,
  # node, port, ANSI and remote flag).
  da=$WORK/bbs/MRVDOOR.DA0
  [ "$(stat -c %s "$da")" = 1704 ] || fail "$moment: MRVDOOR.DA0 is $(stat -c %s "$da") bytes"
  "$HOSTFILE" show "$da" | grep -q "minutesRemaining = 4[45]" || fail "$moment: minutes left"
  cp "$WORK/template" "$WORK/expected"
  "$HOSTFILE" set "$WORK/expected" --type doorinfo userName="$name" nodeNumber=0 localLogin=0 comPort=1 ansi=1 \
    sentBy="No Fucking String Saved....!" >/dev/null
  changed=$(cmp -l "$WORK/expected" "$da" | awk '$1 != 1318 && $1 != 1319' || true)
  [ -z "$changed" ] || fail "$moment: MRVDOOR.DA0 changed beyond its fields: $changed"

  # KRV_SENT.DAT: one more record, whole, the half-typed string nowhere.
  size=$(stat -c %s "$WORK/node/KRV_SENT.DAT")
  [ $((size % 261)) = 0 ] || fail "$moment: KRV_SENT.DAT is $size bytes"
  last=$((size / 261 - 1))
  [ "$(sentby_field "$WORK/node/KRV_SENT.DAT" "$last" 0)" = "$name" ] || fail "$moment: the caller's record"
  if grep -aq "HALF A STR" "$WORK/node/KRV_SENT.DAT"; then fail "$moment: an unsaved string reached the file"; fi
done
[ "$(log_count 'ended with exit code 99')" = "${#moments[@]}" ] || fail "not every cut ended with 99"
if grep -l "Sanitizer" "$HOST_LOG" "$WORK"/logs/* 2>/dev/null; then fail "sanitizer report"; fi
echo "fault_line_cut: ok"
