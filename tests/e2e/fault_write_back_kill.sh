#!/usr/bin/env bash
# The door killed with SIGKILL at random moments while it writes the host's
# records back: each file is afterwards either the old one or the new one,
# whole, never a mix of the two, and the bytes after the first record are
# always there.
#
# Each round the door starts on host files A; once it has read them, the
# host's copies are changed to B on every page of the first record, so the
# door's write-back (A, with the minutes left) is told apart from what was
# on disk (B). Then the door gets SIGTERM, which ends it through the exit
# handler, and SIGKILL a random moment later. Where strace can trace the
# door, it holds each write and commit of the write-back a while, so the
# kills land all over the write-back and not only before or after it. The
# files are checked once nothing holds them any more, as the host opens
# them (a write the door had begun is finished for it).
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/proc.bash"
make_install
ROUNDS=${ROUNDS:-16}
CF=$WORK/bbs/MEROVIA.CF0
DA=$WORK/bbs/MRVDOOR.DA0
CF_SIZE=15211
DA_SIZE=1704

# A: the sample files with a second record after the first.
head -c $CF_SIZE /dev/urandom >"$WORK/second.cf"
head -c $DA_SIZE /dev/urandom >"$WORK/second.da"
cat "$CF" "$WORK/second.cf" >"$WORK/A.cf"
cat "$DA" "$WORK/second.da" >"$WORK/A.da"
# B: A with a mark on each page of the first record, in bytes no field uses.
mark() {  # file, offsets...
  local file=$1 off; shift
  for off in "$@"; do printf 'B' | dd of="$file" bs=1 seek="$off" conv=notrunc status=none; done
}
cp "$WORK/A.cf" "$WORK/B.cf"
mark "$WORK/B.cf" 100 4200 8300 12400 15100
cp "$WORK/A.da" "$WORK/B.da"
mark "$WORK/B.da" 200 1000 1600

first() { head -c "$2" "$1"; }
# The door information the door writes back is A's apart from the minutes left.
da_without_minutes() { first "$1" $DA_SIZE | cmp -l - "$WORK/A.da" 2>/dev/null | awk '$1 != 1318 && $1 != 1319' | wc -l; }

# Whether any process still has the file open.
in_use() { find /proc/[0-9]*/fd -maxdepth 1 -lname "$1" 2>/dev/null | grep -q .; }
free_of_holders() { ! in_use "$CF" && ! in_use "$DA"; }

trace=()
if strace -f -o /dev/null true 2>/dev/null; then
  # 0.15 s on each write and commit of a host file: about 0.6 s of
  # write-back to hit.
  trace=(strace -f -q -o "$WORK/trace" -P "$CF" -P "$DA" -e trace=openat,write,fsync
    -e inject=write:delay_enter=150000 -e inject=fsync:delay_enter=150000)
  window=900
else
  echo "fault_write_back_kill: no strace; the kills are not spread over a stretched write-back" >&2
  window=200
fi

cf_old=0 cf_new=0 da_old=0 da_new=0
for round in $(seq "$ROUNDS"); do
  cp "$WORK/A.cf" "$CF"
  cp "$WORK/A.da" "$DA"
  rm -f "$WORK/trace"
  (cd "$WORK/node" && exec env MEROVIA="$WORK/bbs" "${trace[@]}" "$DOOR" </dev/null >"$WORK/door.out" 2>&1) &
  runner=$!
  door=$runner
  # The door has read its records once it has opened the second of them
  # (without strace to say so, a second is plenty).
  if [ ${#trace[@]} -gt 0 ]; then
    for _ in $(seq 150); do
      door=$(first_child "$runner")
      [ -n "$door" ] && grep -q "MEROVIA.CF0" "$WORK/trace" 2>/dev/null && break
      sleep 0.1
    done
  else
    sleep 1
  fi
  sleep 0.2
  cp "$WORK/B.cf" "$CF"
  cp "$WORK/B.da" "$DA"
  kill -TERM "$door"
  sleep "$(printf '0.%03d' $((RANDOM % window)))"
  kill -KILL "$door" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  poll free_of_holders || fail "round $round: the host files stay held"

  [ "$(stat -c %s "$CF")" = $((2 * CF_SIZE)) ] || fail "round $round: MEROVIA.CF0 is $(stat -c %s "$CF") bytes"
  [ "$(stat -c %s "$DA")" = $((2 * DA_SIZE)) ] || fail "round $round: MRVDOOR.DA0 is $(stat -c %s "$DA") bytes"
  cmp -s <(tail -c $CF_SIZE "$CF") "$WORK/second.cf" || fail "round $round: the second record of MEROVIA.CF0"
  cmp -s <(tail -c $DA_SIZE "$DA") "$WORK/second.da" || fail "round $round: the second record of MRVDOOR.DA0"
  if cmp -s <(first "$CF" $CF_SIZE) <(first "$WORK/B.cf" $CF_SIZE); then cf_old=$((cf_old + 1))
  elif cmp -s <(first "$CF" $CF_SIZE) <(first "$WORK/A.cf" $CF_SIZE); then cf_new=$((cf_new + 1))
  else
    cmp -l <(first "$CF" $CF_SIZE) <(first "$WORK/A.cf" $CF_SIZE) | head >&2
    fail "round $round: MEROVIA.CF0 is a mix of the old record and the new"
  fi
  if cmp -s <(first "$DA" $DA_SIZE) <(first "$WORK/B.da" $DA_SIZE); then da_old=$((da_old + 1))
  elif [ "$(da_without_minutes "$DA")" = 0 ]; then da_new=$((da_new + 1))
  else fail "round $round: MRVDOOR.DA0 is a mix of the old record and the new"
  fi
done
echo "fault_write_back_kill: $ROUNDS kills: MEROVIA.CF0 old $cf_old, new $cf_new; MRVDOOR.DA0 old $da_old, new $da_new"
if [ ${#trace[@]} -gt 0 ]; then
  # With the write-back stretched, the kills must have hit it on both sides.
  [ "$cf_old" -gt 0 ] && [ "$cf_new" -gt 0 ] || fail "the kills never fell inside the write-back"
fi
echo "fault_write_back_kill: ok"
