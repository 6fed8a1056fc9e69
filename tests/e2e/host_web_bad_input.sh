#!/usr/bin/env bash
# Web clients that break the rules are refused or closed, each with a line
# in the board's log, while a caller in the door goes on as before: a
# WebSocket from another site's page, a bad handshake, a text message, an
# oversized message; and a browser that never answers the name question is
# sent off when its time is up.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
source "$(dirname "$0")/web/web.bash"
make_install
start_minihost --nodes 3 --board krv-web --headless --name-seconds 3 --web 127.0.0.1:0
web_port

browser_caller --timeout 60 'expect:What is your name?' 'type:Web Caller\r' 'expect:Your choice' settle \
  "mark:$WORK/in" "file:$WORK/bad-done" type:2 'expect:PRESS A KEY' settle type:x 'expect:Your choice' settle \
  type:Q 'expect:the door ended with exit code 0.' ended >"$WORK/caller.txt" 2>&1 &
caller=$!
poll test -e "$WORK/in" || { cat "$WORK/caller.txt" >&2; fail "the web caller never reached the door"; }

node "$WEB_E2E/bad_clients.js" "127.0.0.1:$WEB_PORT" >"$WORK/bad.txt" 2>&1 || { cat "$WORK/bad.txt" >&2; fail "a bad client"; }
browser_caller 'expect:What is your name?' ended >"$WORK/silent.txt" 2>&1 || { cat "$WORK/silent.txt" "$HOST_LOG" >&2; fail "the silent caller"; }
touch "$WORK/bad-done"
wait $caller || { cat "$WORK/caller.txt" >&2; fail "the caller in the door, after the bad clients"; }

for line in 'refused: a WebSocket from the origin "http://evil.example"' 'refused: a bad WebSocket handshake' \
            'closed: a text message' 'closed: a message over 65536 bytes'; do
  log_has "web caller 127.0.0.1:[0-9]*: $line" || { cat "$HOST_LOG" >&2; fail "no log line: $line"; }
done
wait_log 'call node=0 kind=web from=127.0.0.1 name="Web Caller" seconds=[0-9]* end="the door ended with exit code 0"'
echo "host_web_bad_input: ok"
