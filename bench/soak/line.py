"""The caller's end of a node's line: a TCP connection whose other end the
door holds as its inherited descriptor."""
import asyncio
import re
import socket
import struct


class CallFailed(Exception):
    """A caller's script could not go on: the door did not answer as an
    ordinary caller expects."""


class Plain:
    """Telnet commands and ANSI sequences taken out, so a prompt reads as
    the caller sees it. The state is kept across chunks."""

    def __init__(self):
        self.telnet = 0
        self.esc = 0

    def feed(self, data):
        out = []
        for b in data:
            t = self.telnet
            if t == 1:
                self.telnet = 2 if 251 <= b <= 254 else 3 if b == 250 else 0
                if b == 255:
                    out.append('\xff')
                continue
            if t == 2:
                self.telnet = 0
                continue
            if t == 3:
                if b == 255:
                    self.telnet = 4
                continue
            if t == 4:
                self.telnet = 0 if b == 240 else 3
                continue
            if b == 255:
                self.telnet = 1
                continue
            if self.esc == 1:
                self.esc = 2 if b == 0x5B else 0
                continue
            if self.esc == 2:
                if 0x40 <= b <= 0x7E:
                    self.esc = 0
                continue
            if b == 0x1B:
                self.esc = 1
                continue
            out.append(chr(b))
        return ''.join(out)


# What is kept of the caller's screen text while no prompt matches it.
MaxText = 256 * 1024


# A caller who only drains takes what has piled up this often, instead of
# waking for every few bytes the door writes.
DrainEvery = 0.01


class Line:
    """One call's connection. Reading goes on until it is stopped (a caller
    who stops reading) or the far side closes; `parse` keeps the plain text
    for prompts, otherwise bytes are only counted."""

    def __init__(self, sock, parse=True):
        self.loop = asyncio.get_running_loop()
        self.sock = sock
        sock.setblocking(False)
        self.fd = sock.fileno()
        self.parse = parse
        self.plain = Plain()
        self.text = ''
        self.received = 0
        self.sent = 0
        self.closed = False  # the far side closed or reset the connection
        self.gone = False    # our side is closed
        self.last_data = self.loop.time()
        self.changed = asyncio.Event()
        self.reading = False
        self.resume = None

    def start_reading(self):
        if not self.reading and not self.gone and not self.closed:
            self.reading = True
            self.loop.add_reader(self.fd, self._readable)

    def stop_reading(self):
        if self.reading:
            self.reading = False
            self.loop.remove_reader(self.fd)
        if self.resume:
            self.resume.cancel()
            self.resume = None

    def _readable(self):
        try:
            data = self.sock.recv(1 << 18)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b''
        if not data:
            self.stop_reading()
            self.closed = True
            self.changed.set()
            return
        self.received += len(data)
        self.last_data = self.loop.time()
        if self.parse:
            self.text += self.plain.feed(data)
            if len(self.text) > MaxText:
                self.text = self.text[-MaxText // 2:]
        else:
            self.loop.remove_reader(self.fd)
            self.resume = self.loop.call_later(DrainEvery, self._resume)
        self.changed.set()

    def _resume(self):
        self.resume = None
        if self.reading:
            self.loop.add_reader(self.fd, self._readable)

    def tail(self, n=160):
        """The last of the screen text, its line ends and rules shortened."""
        text = self.text[-4 * n:]
        for end in ('\r\x00\n', '\r\n', '\r', '\n'):
            text = text.replace(end, ' | ')
        text = re.sub(r'(.)\1{3,}', r'\1\1\1', text)
        return re.sub(r'\s+', ' ', text)[-n:]

    async def _changed(self, timeout):
        self.changed.clear()
        try:
            await asyncio.wait_for(self.changed.wait(), timeout)
        except asyncio.TimeoutError:
            pass

    async def expect(self, text, timeout):
        """Waits until `text` shows in what arrived since the last match."""
        deadline = self.loop.time() + timeout
        while True:
            i = self.text.find(text)
            if i >= 0:
                self.text = self.text[i + len(text):]
                return
            if self.closed:
                raise CallFailed(f'the line closed before "{text}"; last seen: {self.tail()!r}')
            left = deadline - self.loop.time()
            if left <= 0:
                raise CallFailed(f'no "{text}" within {timeout:.0f} s; last seen: {self.tail()!r}')
            await self._changed(left)

    async def settle(self, quiet=0.03, limit=2.0):
        """Waits until nothing has arrived for `quiet` seconds (at most
        `limit`): the door has drawn its screen and waits for a key."""
        end = self.loop.time() + limit
        while not self.closed:
            now = self.loop.time()
            idle = now - self.last_data
            if idle >= quiet or now >= end:
                return
            await asyncio.sleep(min(quiet - idle, end - now))

    async def wait_closed(self, timeout):
        """True when the far side closed within `timeout` seconds."""
        deadline = self.loop.time() + timeout
        self.start_reading()
        while not self.closed:
            left = deadline - self.loop.time()
            if left <= 0:
                return False
            await self._changed(left)
        return True

    async def send(self, data):
        """False when the line is gone."""
        if self.gone:
            return False
        try:
            await self.loop.sock_sendall(self.sock, data)
        except OSError:
            self.closed = True
            return False
        self.sent += len(data)
        return True

    def cut(self):
        """The line drops at once: a reset, whatever is still unread."""
        if self.gone:
            return
        self.stop_reading()
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        except OSError:
            pass
        self.close()

    def close(self):
        """Our side closes in order (what is unread still makes a reset)."""
        if self.gone:
            return
        self.stop_reading()
        self.gone = True
        self.sock.close()
