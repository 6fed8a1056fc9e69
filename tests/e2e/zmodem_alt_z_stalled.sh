#!/usr/bin/env bash
# Alt-Z to a caller whose side stops reading in the middle of the file and
# only sends noise (a frozen terminal, a stuck web page): the line fills,
# the door's answers to the noise wait for room, and the sysop's Esc still
# ends the send at once and gives the door's screen back.
source "$(dirname "$0")/remote_lib.bash"

make_install localLogin=0 comPort=1 commType=0 userName="Re Mote"
mkdir -p "$WORK/files"
head -c 4000000 /dev/urandom >"$WORK/files/big.bin"

start_in_tmux "$WORK/node" "MEROVIA=$WORK/bbs DOOR_DRIVE_F=$WORK/files DOOR_COM1=listen:127.0.0.1:0 $DOOR"
door_port
# The caller: a small receive buffer, the handshake answered, then no more
# reading, and a header with a wrong CRC every 20 ms (spelt without the
# menu's keys, which the door reads once the send is over).
cat >"$WORK/stalled.py" <<'EOF'
import binascii, socket, sys, time

port, stopped = int(sys.argv[1]), sys.argv[2]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect(("127.0.0.1", port))

def hex_header(kind, data, crc=None):
    b = bytes([kind] + data)
    if crc is None:
        crc = binascii.crc_hqx(b, 0)
    return b"**\x18B" + (b + crc.to_bytes(2, "big")).hex().encode()

seen = b""
def wait_for(pattern):
    global seen
    while pattern not in seen:
        chunk = s.recv(65536)
        if not chunk:
            sys.exit(1)
        seen = seen[-16:] + chunk

wait_for(b"**\x18B00")                              # ZRQINIT
s.sendall(hex_header(1, [0, 0, 0, 0x23]) + b"\r\x8a")  # ZRINIT, CRC-32
wait_for(b"*\x18C\x04")                             # ZFILE
time.sleep(0.3)
s.sendall(hex_header(9, [0, 0, 0, 0]) + b"\r\x8a")     # ZRPOS 0
open(stopped, "w").close()
wrong = 0x5555 if binascii.crc_hqx(bytes([6, 0, 0, 0, 0]), 0) == 0 else 0
noise = hex_header(6, [0, 0, 0, 0], crc=wrong)
end = time.time() + 120
while time.time() < end:
    s.sendall(noise)
    time.sleep(0.02)
EOF
start_caller "python3 $WORK/stalled.py $PORT $WORK/stopped"
wait_for "Your choice"

keys M-z
wait_for "Enter path & filename of the file to send, Esc=Quit"
keys -l 'F:\BIG.BIN'
keys Enter
wait_for "DownLoading"
poll test -e "$WORK/stopped" || fail "the caller never got to the data"
# Long enough for the line to fill and an answer to the noise to wait.
sleep 3
screen_shows "DownLoading" || fail "the send ended by itself"
keys Escape
for _ in $(seq 50); do window_gone && break; sleep 0.1; done
window_gone || fail "Esc did not end the send within 5 s"
wait_for "Your choice"
echo "zmodem_alt_z_stalled: ok"
