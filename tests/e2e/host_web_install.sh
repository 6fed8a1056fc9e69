#!/usr/bin/env bash
# The web page as installed: `cmake --install` into a scratch prefix puts
# the page's files beside the installed krv-minihost, which finds them by
# itself; a browser loads the page from it and reaches the name question.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
source "$(dirname "$0")/web/web.bash"
make_install
cmake --install "$KIT_BINARY_DIR" --prefix "$WORK/prefix" >/dev/null || fail "cmake --install"
ls -R "$WORK/prefix/share/krvsent/web" >"$WORK/installed.txt"
grep -qx "xterm.js" "$WORK/installed.txt" || fail "xterm.js is not installed"
MINIHOST=$WORK/prefix/bin/krv-minihost start_minihost --nodes 1 --board krv-web --headless --web 127.0.0.1:0
web_port
browser_caller 'expect:What is your name?' || fail "the installed page"
echo "host_web_install: ok"
