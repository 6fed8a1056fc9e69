#!/usr/bin/env bash
# The web page shows the door's main screen as the sysop's console does:
# a web caller chooses a string with colour codes (backgrounds, bright and
# blinking text) and the page's cells, glyph by glyph (box drawing, shades,
# blocks) with their colours and blink, are those of the node's console.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
source "$(dirname "$0")/web/web.bash"
make_install
start_minihost --nodes 1 --board krv-web --web 127.0.0.1:0
web_port

browser_caller --timeout 60 \
  'expect:What is your name?' 'type:Web Colours\r' 'expect:Your choice' settle \
  type:4 'expect:DELETE (0-5)?' settle 'type:1\r' 'expect:WHiCH SENTBY' settle 'type:1\r' \
  'expect:Your choice' settle type:1 'expect:(max. 5)?' settle 'type:1\r' 'expect:Enter your string:' settle \
  'type:@X1FWEB @X4ECALLER @X8CBLINKS@X07 OK\r' 'expect:Your choice' settle \
  type:3 'expect:CHOOSE YOUR STRING' settle type:1 'expect:Chosen now .....  WEB CALLER BLINKS OK' settle \
  "cells:$WORK/page.json" blinks:BLINKS "file:$WORK/compared" type:Q ended >"$WORK/browser.txt" 2>&1 &
browser=$!
poll test -s "$WORK/page.json" || { cat "$WORK/browser.txt" >&2; fail "the web caller never reached the main screen"; }
tmux -L krv-web capture-pane -e -p -N -t krv-web-node0 >"$WORK/console.txt"
touch "$WORK/compared"
node "$WEB_E2E/compare_screens.js" "$WORK/page.json" "$WORK/console.txt" || fail "the page and the console differ"
grep -q '"blink":true' "$WORK/page.json" || fail "no blinking cell on the page"
wait $browser || { cat "$WORK/browser.txt" >&2; fail "the web caller's session"; }
echo "host_web_screen: ok"
