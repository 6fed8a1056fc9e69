# Helpers for the tests that call the board from a web browser: the page's
# address from the board's log and a scripted browser caller (see
# browser_caller.js). Source after callers/minihost.bash.
WEB_E2E=$KIT_SOURCE_DIR/tests/e2e/web
[ -d "$WEB_E2E/node_modules/puppeteer-core" ] || fail "puppeteer-core is not installed (scripts/install-deps)"
[ -d "$KIT_SOURCE_DIR/minihost/web/node_modules/@xterm/xterm" ] || fail "the web page's packages are not installed (scripts/install-deps)"

# Sets WEB_PORT from the board's start line.
web_port() {
  WEB_PORT=$(sed -n 's/.*web callers on [^ ]*:\([0-9]*\) .*/\1/p' "$HOST_LOG")
  [ -n "$WEB_PORT" ] || fail "the board serves no web callers"
}

# One scripted browser caller: browser_caller STEP... (see browser_caller.js).
browser_caller() { node "$WEB_E2E/browser_caller.js" --url "http://127.0.0.1:$WEB_PORT/" "$@"; }

