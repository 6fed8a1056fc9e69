# Helpers for the tests that run callers through the minimal host: start
# it on a free port over a sample installation with every node configured,
# run scripted callers, read its log. Source after lib.bash.
source "$KIT_SOURCE_DIR/tests/e2e/callers/proc.bash"
MINIHOST=$KIT_BINARY_DIR/krv-minihost
CALLER=$KIT_SOURCE_DIR/tests/e2e/callers/caller.js
HOST_LOG=$WORK/minihost.log
HOST_PID=

stop_minihost() {
  [ -n "$HOST_PID" ] || return 0
  kill -TERM "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" 2>/dev/null || true
  HOST_PID=
}
trap 'stop_minihost; cleanup' EXIT

# Starts the host over $WORK/bbs and $WORK/node (or $NODE_DIR) with its
# extra arguments, running $DOOR (or $HOST_DOOR); sets HOST_PID and HOST_PORT.
# Every test caller comes from 127.0.0.1: ten of them may call at once.
start_minihost() {
  mkdir -p "$WORK/logs"
  # There before the host opens it: the first look below may come first.
  : >"$HOST_LOG"
  "$MINIHOST" --listen 127.0.0.1:0 --door "${HOST_DOOR:-$DOOR}" --host-dir "$WORK/bbs" \
    --node-dir "${NODE_DIR:-$WORK/node}" --per-address 10 \
    --config "$WORK/bbs/MEROVIA.CF0" --log-dir "$WORK/logs" "$@" 2>"$HOST_LOG" &
  HOST_PID=$!
  for _ in $(seq 300); do
    HOST_PORT=$(sed -n 's/.*listening on [^ ]*:\([0-9]*\) .*/\1/p' "$HOST_LOG")
    [ -n "$HOST_PORT" ] && return 0
    kill -0 "$HOST_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$HOST_LOG" >&2
  fail "the host did not start"
}

# One scripted caller: caller NAME-OF-TRANSCRIPT STEP... (see caller.js).
caller() {
  local out=$1; shift
  node "$CALLER" --port "$HOST_PORT" --out "$WORK/$out.txt" "$@"
}

# Waits until the host's log has a line matching a pattern.
log_has() { grep -q -- "$1" "$HOST_LOG"; }
wait_log() {
  poll log_has "$1" && return 0
  cat "$HOST_LOG" >&2
  fail "the host never logged: $1"
}

# How many lines of the host's log match a pattern.
log_count() { grep -c -- "$1" "$HOST_LOG" || true; }

# The steps of a caller who makes room in a slot (1 unless given), enters
# one string, which fills it, chooses it and saves, then quits; the door's
# prompts are awaited before each key.
one_string_steps() {
  local name=$1 string=$2 slot=${3:-1}
  printf '%s\n' 'expect:What is your name?' "send:$name\\r" 'expect:Your choice' settle \
    send:4 'expect:DELETE (0-5)?' settle 'send:1\r' 'expect:WHiCH SENTBY' settle "send:$slot\\r" \
    'expect:Your choice' settle send:1 'expect:(max. 5)?' settle 'send:1\r' \
    'expect:Enter your string:' settle "send:$string\\r" 'expect:Your choice' settle \
    send:3 'expect:CHOOSE YOUR STRING' settle "send:$slot" 'expect:Your choice' settle \
    send:S settle send:Q 'expect:Goodbye' eof
}

# CPU ticks (user + system) a process has used so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
