#!/usr/bin/env bash
# The disk full when a new caller saves to KRV_SENT.DAT, through the
# minimal host: the caller sees the run-time error report with "Disk write
# error", the door ends with exit code 0, and the file is as it was, whole
# records and the old content. A caller who already has a record still
# saves on the full disk, since that rewrites the record in place.
# The full disk is a small tmpfs where one can be mounted, and a file size
# limit (ulimit -f) in every case.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
make_install

# A KRV_SENT.DAT of COUNT records "Stored NN", each with KEPT 1..KEPT 5.
field() {  # text, width: a ShortString field
  printf "\\x$(printf %02x ${#1})%s" "$1"
  head -c $(($2 - ${#1})) /dev/zero
}
sentby_file() {  # file, count
  local i s
  for i in $(seq "$2"); do
    field "$(printf 'Stored %02d' "$i")" 30
    for s in 1 2 3 4 5; do field "KEPT $s" 45; done
  done >"$1"
}

mounted=
unmount() { [ -z "$mounted" ] || umount -l "$mounted" 2>/dev/null || true; mounted=; }
trap 'stop_minihost; unmount; cleanup' EXIT

run_case() {  # how the disk is full
  local how=$1 file
  file=$NODE_DIR/KRV_SENT.DAT
  cp "$file" "$WORK/before"
  : >"$HOST_LOG"
  start_minihost --nodes 1
  caller "$how-new" 'expect:What is your name?' 'send:New On Full\r' 'expect:Your choice' settle \
    send:3 'expect:CHOOSE YOUR STRING' settle send:1 'expect:Your choice' settle send:S \
    'expect:Vornix has intercepted a run-time error!' 'expect:  I/O ERROR: Disk write error' \
    'expect:the door ended with exit code 0.' eof || fail "$how: the new caller"
  cmp "$file" "$WORK/before" || fail "$how: KRV_SENT.DAT changed by the failed save"

  # An existing caller deletes slot 5 and saves: in place, on the full disk.
  caller "$how-old" 'expect:What is your name?' 'send:Stored 03\r' 'expect:Your choice' settle \
    send:4 'expect:DELETE (0-5)?' settle 'send:1\r' 'expect:WHiCH SENTBY' settle 'send:5\r' \
    'expect:Your choice' settle send:S settle send:Q 'expect:the door ended with exit code 0.' eof ||
    fail "$how: the existing caller"
  [ "$(stat -c %s "$file")" = "$(stat -c %s "$WORK/before")" ] || fail "$how: the file's size"
  [ -z "$(sentby_field "$file" 2 5)" ] || fail "$how: slot 5 of Stored 03 was not emptied"
  [ "$(sentby_field "$file" 2 4)" = "KEPT 4" ] || fail "$how: slot 4 of Stored 03"
  cmp -s <(head -c $((2 * 261)) "$file") <(head -c $((2 * 261)) "$WORK/before") &&
    cmp -s <(tail -c +$((3 * 261 + 1)) "$file") <(tail -c +$((3 * 261 + 1)) "$WORK/before") ||
    fail "$how: other records changed"
  stop_minihost
  if grep -l "Sanitizer" "$HOST_LOG" "$WORK"/logs/* 2>/dev/null; then fail "$how: sanitizer report"; fi
}

# A tmpfs with its pages all taken: the records end 181 bytes short of a
# page, so a new one needs a page there is none of.
mkdir -p "$WORK/full"
if mount -t tmpfs -o size=64k tmpfs "$WORK/full" 2>/dev/null; then
  mounted=$WORK/full
  NODE_DIR=$WORK/full
  cp "$WORK"/node/KRV_* "$NODE_DIR/"
  rm -f "$NODE_DIR/KRV_SENT.DAT"
  sentby_file "$NODE_DIR/KRV_SENT.DAT" 15
  dd if=/dev/zero of="$NODE_DIR/filler" bs=4096 status=none 2>/dev/null || true
  [ "$(df --output=avail "$NODE_DIR" | tail -1 | tr -d ' ')" = 0 ] || fail "the tmpfs is not full"
  run_case tmpfs
  unmount
else
  echo "fault_disk_full: cannot mount a tmpfs here; the file size limit only" >&2
fi

# A file size limit of 16 KiB, with SIGXFSZ ignored so the write comes back
# short as on a full disk: 62 records are 16182 bytes, a 63rd would pass it.
NODE_DIR=$WORK/node
sentby_file "$NODE_DIR/KRV_SENT.DAT" 62
HOST_DOOR=$WORK/limited-door
cat >"$HOST_DOOR" <<EOF
#!/usr/bin/env bash
trap '' XFSZ
ulimit -f 16
exec "$DOOR" "\$@"
EOF
chmod +x "$HOST_DOOR"
run_case ulimit
echo "fault_disk_full: ok"
