"""The callers of the soak, one coroutine per kind. Each plays one call on
`call.line` and notes on `call` what the checks afterwards need: whether
the save was sent and confirmed, and when the caller left the line."""
import asyncio
import time

from line import CallFailed

# Bytes a second the hostile callers send. The option flood is fast enough
# that a door queueing its answers without bound shows it within seconds,
# and all of them together leave ten nodes room on two cores.
FloodRate = 2 << 20
SubnegotiationRate = 4 << 20
OptionFloodRate = 8 << 20
Tick = 0.032  # seconds between a flooder's chunks

IAC, SB, WILL, WONT, DO, DONT = 255, 250, 251, 252, 253, 254


def random_pool(rng, size, leave_out=b''):
    return rng.randbytes(size).translate(None, leave_out)


class Pools:
    """The hostile callers' bytes, made once per run from its seed."""

    def __init__(self, rng):
        # A random flood keeps away from Q and Esc, which would end the call
        # at the menu before the flood has done anything.
        self.random = random_pool(rng, 1 << 20, b'Qq\x1b')
        self.subnegotiation = random_pool(rng, 1 << 20, b'\xff')
        triples = bytearray()
        for i in range(1 << 18):
            if i % 2:
                triples += bytes((IAC, WILL, 5))
            else:
                triples += bytes((IAC, rng.choice((WILL, WONT, DO, DONT)), rng.randrange(256)))
        self.options = bytes(triples)


def slice_of(rng, pool, n, step=1):
    """n bytes of the pool from a random offset that is a multiple of step."""
    n = min(n, len(pool) // 2)
    at = rng.randrange((len(pool) - n) // step) * step
    return pool[at:at + n]


def ordinary_steps(string):
    """A caller who makes room in slot 1, enters one string there, chooses
    it, saves and quits; each key waits for the door's prompt."""
    return [
        ('expect', 'Your choice'),
        ('key', b'4'), ('expect', 'DELETE (0-5)?'),
        ('key', b'1\r'), ('expect', 'WHiCH SENTBY'),
        ('key', b'1\r'), ('expect', 'Your choice'),
        ('key', b'1'), ('expect', '(max. 5)?'),
        ('key', b'1\r'), ('expect', 'Enter your string:'),
        ('key', string.encode('ascii') + b'\r'), ('expect', 'Your choice'),
        ('key', b'3'), ('expect', 'CHOOSE YOUR STRING'),
        ('key', b'1'), ('expect', 'Your choice'),
        ('save', b'S'), ('saved', 'Your choice'),
        ('key', b'Q'), ('closed', None),
    ]


async def play(call, steps, cut_before=None, kill_at_save=False):
    line = call.line
    line.start_reading()
    for i, (what, arg) in enumerate(steps):
        if i == cut_before:
            # Somewhere in the next screen: the line drops mid-draw.
            await asyncio.sleep(call.rng.uniform(0, 0.2))
            line.cut()
            call.left()
            return
        if what in ('expect', 'saved'):
            await line.expect(arg, call.timeout)
            # The menu back after S: the door has saved.
            call.confirmed = call.confirmed or what == 'saved'
        elif what in ('key', 'save'):
            await line.settle()
            if what == 'save' and call.barrier:
                await call.barrier.wait()
            if not await line.send(arg):
                raise CallFailed(f'the line was gone before the caller sent {arg!r}')
            if what == 'save':
                call.save_sent = True
                if kill_at_save:
                    # The door reads the key and saves within a fraction of
                    # a millisecond: the kill comes at once or within that
                    # time, timed by a sleep in the kernel (the event loop's
                    # timers are too coarse for it).
                    pause = call.rng.choice((0, 0.0002, 0.001))
                    if pause:
                        time.sleep(call.rng.uniform(0, pause))
                    call.door.kill('soak')
                    await line.wait_closed(call.timeout)
                    line.close()
                    call.left()
                    return
        elif what == 'closed':
            if not await line.wait_closed(call.timeout):
                raise CallFailed(f'the door did not end the call within {call.timeout:.0f} s of {steps[i - 1][1]!r}')
            call.left()
            line.close()


async def ordinary(call):
    await play(call, ordinary_steps(call.string))


async def cut(call):
    steps = ordinary_steps(call.string)
    await play(call, steps, cut_before=call.rng.randrange(1, len(steps)))


async def killed(call):
    await play(call, ordinary_steps(call.string), kill_at_save=True)


async def send_for(call, seconds, chunks, rate):
    """Sends chunk after chunk at `rate` bytes a second for `seconds`, or
    until the line is gone; a door that stops reading holds the caller."""
    line = call.line
    n = max(1, int(rate * Tick))

    async def go():
        while not line.closed:
            if not await line.send(chunks(n)):
                return
            await asyncio.sleep(Tick)

    try:
        await asyncio.wait_for(go(), seconds)
    except asyncio.TimeoutError:
        pass


def leave(call):
    """A hostile caller leaves: a reset or an orderly close, at random."""
    if call.rng.random() < 0.5:
        call.line.cut()
    else:
        call.line.close()
    call.left()


async def flood(call):
    """Random bytes, from the first moment on, read all the while."""
    call.line.start_reading()
    await send_for(call, call.rng.uniform(2, 6), lambda n: slice_of(call.rng, call.pools.random, n), FloodRate)
    leave(call)


async def option_flood(call):
    """Telnet negotiation for ever (WILL 5 again and again among random
    verbs and options), never reading what the door answers."""
    await send_for(call, call.rng.uniform(3, 8), lambda n: slice_of(call.rng, call.pools.options, n - n % 3, 3),
                   OptionFloodRate)
    leave(call)


async def subnegotiation(call):
    """A subnegotiation that never ends: IAC SB and then data without IAC."""
    line = call.line
    line.start_reading()
    if await line.send(bytes((IAC, SB, 24))):
        await send_for(call, call.rng.uniform(2, 6), lambda n: slice_of(call.rng, call.pools.subnegotiation, n),
                       SubnegotiationRate)
    leave(call)


async def stop_reading(call):
    """Reaches the menu, then stops reading while asking for screen after
    screen (help, back, help...), then drops the line."""
    line = call.line
    line.start_reading()
    await line.expect('Your choice', call.timeout)
    line.stop_reading()
    keys = [b'H', b'x']

    async def go():
        i = 0
        while await line.send(keys[i % 2]):
            i += 1
            await asyncio.sleep(0.01)

    try:
        await asyncio.wait_for(go(), call.rng.uniform(3, 8))
    except asyncio.TimeoutError:
        pass
    line.cut()
    call.left()


Play = {
    'ordinary': ordinary,
    'returning': ordinary,
    'cut': cut,
    'killed': killed,
    'flood': flood,
    'option-flood': option_flood,
    'subnegotiation': subnegotiation,
    'stop-reading': stop_reading,
}

# Callers whose screen text is read for prompts; the others only drain.
Parsing = {'ordinary', 'returning', 'cut', 'killed', 'stop-reading'}
