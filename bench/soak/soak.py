#!/usr/bin/env python3
"""Ten nodes at once for a few minutes: ordinary callers who save a string
and quit among hostile ones (random floods, telnet option floods,
subnegotiations that never end, callers who stop reading, lines cut at
random moments, doors killed during their saves), then checks of how every
door ended and of what they left behind. Run through bench/soak.sh."""
import argparse
import asyncio
import math
import os
import random
import shutil
import signal
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callers  # noqa: E402
import door as doors  # noqa: E402
import records  # noqa: E402
import report  # noqa: E402
from line import CallFailed, Line  # noqa: E402
from settings import CallLimit, Drain, EndLimit, Kinds, PromptTimeout, Round, SampleEvery  # noqa: E402

class Barrier:
    """The first call of every node in a round presses S at one moment, so
    the saves that create KRV_SENT.DAT meet. A party that fails leaves;
    nobody waits longer than `timeout`."""

    def __init__(self, parties, timeout):
        self.parties, self.arrived, self.timeout = parties, 0, timeout
        self.open = asyncio.Event()

    def _check(self):
        if self.arrived >= self.parties:
            self.open.set()

    def leave(self):
        self.parties -= 1
        self._check()

    async def wait(self):
        self.arrived += 1
        self._check()
        try:
            await asyncio.wait_for(self.open.wait(), self.timeout)
        except asyncio.TimeoutError:
            self.open.set()


class Call:
    def __init__(self, soak, no, node, kind, name, string, line, door, first_wave):
        self.no, self.node, self.kind, self.name, self.string = no, node, kind, name, string
        self.line, self.door = line, door
        self.rng = random.Random(soak.seed * 100003 + no)
        self.pools = soak.pools
        self.timeout = PromptTimeout
        self.barrier = soak.barrier if first_wave else None
        self.round = soak.round
        self.first_wave = first_wave
        self.save_sent = False
        self.confirmed = False
        self.failure = None
        self.left_at = None
        self.end_wait = None
        self.hung_cpu_share = None
        self.host_problems = []
        self.log = None

    def left(self):
        if self.left_at is None:
            self.left_at = asyncio.get_running_loop().time()

    @property
    def killed(self):
        return self.door.killed_by is not None

    def describe(self):
        how = self.door.outcome()
        end = f'exit {how[1]}' if how[0] == 'exit' else f'signal {how[1]}'
        if self.door.killed_by:
            end += f' (killed by {self.door.killed_by})'
        first = ', first wave' if self.first_wave else ''
        return f'call {self.no} ({self.kind}{first}, node {self.node}, "{self.name}", {end})'


class Soak:
    def __init__(self, args):
        self.args = args
        self.seed = args.seed
        self.pools = callers.Pools(random.Random(self.seed))
        self.exe = os.path.join(args.build, 'krvsent')
        self.files = records.HostFiles(os.path.join(args.build, 'krv-hostfile'))
        self.work = args.work
        self.host_dir = os.path.join(self.work, 'bbs')
        self.logs = os.path.join(self.work, 'logs')
        self.template = os.path.join(self.work, 'template', 'MRVDOOR.DA0')
        with open(self.exe, 'rb') as f:
            self.sanitized = b'__asan_init' in f.read()
        # The door is a few MB; the guard stops a door that eats memory long
        # before it troubles the machine, the address limit is its backstop
        # (not with AddressSanitizer, which reserves terabytes).
        self.memory_limit_kb = args.memory_limit_mb * 1024
        self.guard_kb = (512 if self.sanitized else 2 * args.memory_limit_mb) * 1024
        self.address_limit = None if self.sanitized else 1 << 30
        self.calls = []
        self.live = set()
        self.next_no = 0
        self.round = -1
        self.overran = False

    # --- the installation ---------------------------------------------------

    def install(self):
        src = self.args.source
        shutil.copytree(os.path.join(src, 'examples', 'bbs'), self.host_dir)
        os.makedirs(self.logs)
        os.makedirs(os.path.dirname(self.template))
        subprocess.run([os.path.join(src, 'examples', 'make-host-files'), self.host_dir, self.files.tool,
                        'localLogin=0', 'comPort=1'], check=True, stdout=subprocess.DEVNULL)
        shutil.move(os.path.join(self.host_dir, 'MRVDOOR.DA0'), self.template)
        self.door_bytes = self.files.door_field_bytes(self.template)
        self.config = {}
        for n in range(self.args.nodes):
            cf = os.path.join(self.host_dir, f'MEROVIA.CF{n}')
            if n:
                shutil.copyfile(os.path.join(self.host_dir, 'MEROVIA.CF0'), cf)
            self.config[n] = (records.read(cf), self.files.show(cf))
        self.env = doors.door_environment(self.host_dir)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(16)

    def connect(self, small_window):
        """A new connection: the caller's end and the board's (which the door
        inherits). Accepting right after connecting pairs them, since nothing
        else runs in between."""
        caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if small_window:
            caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.connect(self.listener.getsockname())
        board, _ = self.listener.accept()
        board.setblocking(True)
        return caller, board

    # --- calls --------------------------------------------------------------

    def pick_kind(self, rng):
        kinds, weights = zip(*Kinds)
        return rng.choices(kinds, weights)[0]

    async def one_call(self, node, kind, first_wave, rng):
        no = self.next_no
        self.next_no += 1
        if kind == 'returning':
            name = self.returnable.pop(rng.randrange(len(self.returnable)))
        else:
            name = f'Soak {no:05d} {kind}'[:records.NameLength]
        string = f'soak {no} @X0Ekept n{node}'
        da = os.path.join(self.host_dir, f'MRVDOOR.DA{node}')
        shutil.copyfile(self.template, da)
        self.files.run('set', da, f'userName={name}', f'nodeNumber={node}')
        before = records.CallRecords(self.files, da, os.path.join(self.host_dir, f'MEROVIA.CF{node}'),
                                     *self.config[node])

        caller_sock, board = self.connect(small_window=kind == 'stop-reading')
        log = os.path.join(self.logs, f'call-{no:05d}.log')
        try:
            door = doors.spawn(self.exe, node, board.fileno(), self.node_dir, self.env, log, self.address_limit)
        finally:
            board.close()
        self.live.add(door)
        call = Call(self, no, node, kind, name, string, Line(caller_sock, parse=kind in callers.Parsing), door,
                    first_wave)
        call.log = log
        self.calls.append(call)
        try:
            await asyncio.wait_for(callers.Play[kind](call), CallLimit)
        except CallFailed as e:
            call.failure = str(e)
        except asyncio.TimeoutError:
            call.failure = f'the call was still going after {CallLimit:.0f} s'
        except Exception as e:  # the caller's own fault must not end the soak
            call.failure = f'the caller failed: {e!r}'
        if call.barrier and not call.save_sent:
            call.barrier.leave()
        if not call.line.gone:
            call.line.cut()
        call.left()
        await self.wait_for_end(call)
        self.live.discard(door)
        self.check_host_records(call, before)
        if kind in ('ordinary', 'returning') and call.confirmed and not call.failure:
            self.returnable.append(name)

    async def wait_for_end(self, call):
        door = call.door
        try:
            await asyncio.wait_for(asyncio.shield(door.ended), EndLimit)
        except asyncio.TimeoutError:
            # Still there long after its caller left: how busy is it?
            before = door.cpu_ticks()
            await asyncio.sleep(1.0)
            after = door.cpu_ticks()
            if before is not None and after is not None:
                call.hung_cpu_share = (after - before) / os.sysconf('SC_CLK_TCK')
            door.kill('soak, still running after its caller left')
            await door.ended
        call.end_wait = max(0.0, door.ended_at - call.left_at)

    def check_host_records(self, call, before):
        # What the door may hand back as the chosen string: what the caller
        # saved once the save is confirmed and the call ended in order, else
        # what the host gave or, after an S, the caller's string. A flood's
        # keys may have chosen anything.
        saved = call.string.upper()
        if call.kind == 'flood':
            sent_by = None
        elif call.kind in ('ordinary', 'returning') and call.confirmed and not call.failure \
                and call.door.outcome() == ('exit', 0):
            sent_by = {saved}
        else:
            sent_by = {records.show_value_string(before.da_fields.get('sentBy', ''))}
            if call.save_sent:
                sent_by.add(saved)
        minutes = math.ceil((call.door.ended_at - call.door.started) / 60)
        call.host_problems = before.check(self.door_bytes, minutes, sent_by, untouched=call.killed)

    def node_dir_of(self, round_no):
        return os.path.join(self.work, f'node-{round_no}')

    def new_round(self):
        """A fresh node directory without KRV_SENT.DAT: its first saves create it."""
        self.round += 1
        self.node_dir = self.node_dir_of(self.round)
        shutil.copytree(os.path.join(self.args.source, 'examples', 'node'), self.node_dir)
        self.returnable = []
        self.barrier = Barrier(self.args.nodes, 3 * PromptTimeout)

    async def node_loop(self, node, deadline):
        rng = random.Random((self.seed * 7919 + node) * 31 + self.round)
        loop = asyncio.get_running_loop()
        first = True
        while loop.time() < deadline:
            kind = 'ordinary' if first else self.pick_kind(rng)
            if kind == 'returning' and not self.returnable:
                kind = 'ordinary'
            await self.one_call(node, kind, first, rng)
            first = False
            await asyncio.sleep(rng.uniform(0.05, 0.3))

    async def monitor(self):
        loop = asyncio.get_running_loop()
        while True:
            now = loop.time()
            for door in list(self.live):
                if door.reap() or not door.sample(now):
                    continue
                if door.rss_kb > self.guard_kb:
                    door.kill('memory guard')
            await asyncio.sleep(SampleEvery)

    def stop_doors(self):
        for door in self.live:
            door.kill('soak, at the end of the run')
        for door in self.live:
            if door.status is None:
                try:
                    _, door.status, door.rusage = os.wait4(door.pid, 0)
                except ChildProcessError:
                    door.status = 0
                door.ended_at = door.started

    async def run(self):
        loop = asyncio.get_running_loop()
        self.install()
        start = loop.time()
        end = start + self.args.seconds
        watch = asyncio.ensure_future(self.monitor())
        try:
            while loop.time() < end - 5 and not self.overran:
                self.new_round()
                deadline = min(end, loop.time() + Round)
                nodes = asyncio.gather(*(self.node_loop(n, deadline) for n in range(self.args.nodes)))
                # Taken here, so an interrupted run does not report it again.
                nodes.add_done_callback(lambda f: f.cancelled() or f.exception())
                try:
                    await asyncio.wait_for(nodes, deadline - loop.time() + Drain)
                except asyncio.TimeoutError:
                    self.overran = True
                print(f'soak: round {self.round + 1} done at {loop.time() - start:.0f} s, '
                      f'{len(self.calls)} calls so far', flush=True)
        finally:
            watch.cancel()
            self.stop_doors()
            self.listener.close()
        return report.Report(self).print()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument('--seconds', type=float, default=180)
    p.add_argument('--nodes', type=int, default=10)
    p.add_argument('--seed', type=int, default=None)
    p.add_argument('--memory-limit-mb', type=int, default=32)
    p.add_argument('--build', required=True)
    p.add_argument('--source', required=True)
    p.add_argument('--work', required=True)
    args = p.parse_args()
    args.build, args.source, args.work = (os.path.abspath(d) for d in (args.build, args.source, args.work))
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 31)
    soak = Soak(args)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    task = loop.create_task(soak.run())
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        loop.add_signal_handler(s, task.cancel)
    try:
        code = loop.run_until_complete(task)
    except asyncio.CancelledError:
        print('soak: interrupted', file=sys.stderr)
        code = 130
    finally:
        soak.stop_doors()
        loop.close()
    sys.exit(code)


if __name__ == '__main__':
    main()
