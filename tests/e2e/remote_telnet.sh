#!/usr/bin/env bash
# A caller with Debian's telnet client sees what the sysop sees, screen for
# screen and cursor for cursor, and the caller's keys (cursor keys in the
# line editor included) reach the door: once on the UART, once through the
# FOSSIL driver. The caller's telnet output goes through a CP437-to-UTF-8
# filter, so box drawing is compared glyph for glyph rather than masked.
source "$(dirname "$0")/remote_lib.bash"
for line in "0 ,telnet" "3 ,telnet,fossil"; do
  set -- $line
  walk_a_call "$1" "$2" "telnet 127.0.0.1 %PORT% | node $CP437"
  caller_wait_for "Connection closed by foreign host"
done
echo "remote_telnet: ok"
