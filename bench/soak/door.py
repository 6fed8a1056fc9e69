"""One door process as a board starts it: in the node directory, with the
caller's connection as descriptor 3 (DOOR_COM1=fd:3,telnet).

Its peak memory is VmHWM sampled from /proc while it runs: the maxrss that
wait4 reports for a forked child counts the forking driver's own pages
from before the exec, which would swamp a door of a few MB."""
import asyncio
import os
import resource
import signal

# A shell-started host leaves these at their defaults; the driver's own
# handling of them must not reach the door.
DefaultSignals = (signal.SIGPIPE, signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)

# The door's environment comes from ours without the settings a call gives.
CallSettings = ('MEROVIA', 'DOOR_COM', 'DOOR_DRIVE_')


def door_environment(host_dir):
    env = {k: v for k, v in os.environ.items() if not k.startswith(CallSettings)}
    env['MEROVIA'] = host_dir
    env['DOOR_COM1'] = 'fd:3,telnet'
    return env


class Door:
    def __init__(self, pid, started, name):
        self.pid = pid
        self.name = name[:15]   # as /proc shows it once the door runs
        self.started = started
        self.status = None      # the wait status once reaped
        self.rusage = None
        self.ended_at = None
        self.killed_by = None   # why the soak sent SIGKILL, if it did
        self.hwm_kb = 0         # the highest VmHWM sampled
        self.sampled = False
        self.rss_kb = 0
        self.samples = []       # (seconds since start, VmRSS kB), a few of the last
        loop = asyncio.get_running_loop()
        self.ended = loop.create_future()
        self.pidfd = None
        try:
            self.pidfd = os.pidfd_open(pid)
            loop.add_reader(self.pidfd, self.reap)
        except (AttributeError, OSError):
            self.pidfd = None  # the monitor's regular reap finds it

    def reap(self):
        if self.status is not None:
            return True
        try:
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
        except ChildProcessError:
            pid, status, usage = self.pid, 0, None
        if pid == 0:
            return False
        self.status, self.rusage = status, usage
        self.ended_at = asyncio.get_running_loop().time()
        if self.pidfd is not None:
            asyncio.get_running_loop().remove_reader(self.pidfd)
            os.close(self.pidfd)
            self.pidfd = None
        if not self.ended.done():
            self.ended.set_result(status)
        return True

    def kill(self, by):
        if self.status is None:
            if self.killed_by is None:
                self.killed_by = by
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def sample(self, now):
        """VmRSS and VmHWM from /proc; False once the process has gone."""
        try:
            with open(f'/proc/{self.pid}/status') as f:
                status = f.read()
        except OSError:
            return False
        lines = status.splitlines()
        if not lines or lines[0] != 'Name:\t' + self.name:
            return True  # not yet the door: the forked driver before its exec
        self.sampled = True
        for line in lines:
            if line.startswith('VmHWM:'):
                self.hwm_kb = max(self.hwm_kb, int(line.split()[1]))
            elif line.startswith('VmRSS:'):
                self.rss_kb = int(line.split()[1])
                self.samples.append((now - self.started, self.rss_kb))
                del self.samples[:-6]
        return True

    def cpu_ticks(self):
        try:
            with open(f'/proc/{self.pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            return int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            return None

    @property
    def peak_kb(self):
        return self.hwm_kb

    @property
    def cpu_seconds(self):
        return self.rusage.ru_utime + self.rusage.ru_stime if self.rusage else 0.0

    def outcome(self):
        """('exit', code) or ('signal', number)."""
        if os.WIFEXITED(self.status):
            return ('exit', os.WEXITSTATUS(self.status))
        return ('signal', os.WTERMSIG(self.status))


def spawn(exe, node, line_fd, node_dir, env, log_path, address_limit):
    """Starts the door for `node`; the caller's connection becomes its
    descriptor 3, its console output goes to `log_path`."""
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(node_dir)
            null = os.open('/dev/null', os.O_RDONLY)
            log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(null, 0)
            os.dup2(log, 1)
            os.dup2(log, 2)
            if line_fd == 3:
                os.set_inheritable(3, True)
            else:
                os.dup2(line_fd, 3)
            for s in DefaultSignals:
                signal.signal(s, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_SETMASK, [])
            if address_limit:
                resource.setrlimit(resource.RLIMIT_AS, (address_limit, address_limit))
            os.execve(exe, [exe, f'-N{node}'], env)
        finally:
            os._exit(127)
    return Door(pid, asyncio.get_running_loop().time(), os.path.basename(exe))
