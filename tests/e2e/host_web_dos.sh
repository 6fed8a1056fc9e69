#!/usr/bin/env bash
# The web page's DOS translation in Node.js, without a browser: the line's
# bytes (CP437 glyphs, the control codes, ANSI colours and blink) to the
# terminal's text, each case split in two everywhere, and typed keys to
# the line's bytes (tests/e2e/web/dos_test.js).
set -euo pipefail
: "${KIT_SOURCE_DIR:?}"
node "$KIT_SOURCE_DIR/tests/e2e/web/dos_test.js"
echo "host_web_dos: ok"
