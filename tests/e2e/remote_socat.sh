#!/usr/bin/env bash
# A caller on a raw TCP socket (socat, the terminal raw, no telnet on either
# side) sees what the sysop sees and reaches the door with its keys, cursor
# keys included: once on the UART, once through the FOSSIL driver.
source "$(dirname "$0")/remote_lib.bash"
for line in "0 ''" "3 ,fossil"; do
  eval set -- $line
  walk_a_call "$1" "$2" "socat 'OPEN:/dev/tty,raw,echo=0!!STDOUT' TCP:127.0.0.1:%PORT% | node $CP437"
done
echo "remote_socat: ok"
