"""The soak's summary: its figures, then each check with the evidence of
what failed it."""
import os
import signal
import statistics

import records
from settings import DocumentedExitCodes, Drain, EndLimit, Kinds, SampleEvery


class Report:
    def __init__(self, soak):
        self.soak = soak

    def print(self):
        soak = self.soak
        finished = [c for c in soak.calls if c.door.status is not None and c.door.ended_at is not None]
        print(f'soak: {soak.args.nodes} nodes for {soak.args.seconds:.0f} s, seed {soak.seed}, door {soak.exe}'
              + (' (AddressSanitizer build)' if soak.sanitized else ''))
        print(f'\ncalls by kind ({len(finished)} in all):')
        for kind, _ in Kinds:
            these = [c for c in finished if c.kind == kind]
            if these:
                took = statistics.median(c.door.ended_at - c.door.started for c in these)
                print(f'  {kind:15} {len(these):5}   median length {took:5.1f} s')

        print('\nexit codes seen:')
        for kind, _ in Kinds:
            seen = {}
            for c in finished:
                if c.kind == kind:
                    how = c.door.outcome()
                    label = str(how[1]) if how[0] == 'exit' else signal.Signals(how[1]).name
                    if c.door.killed_by:
                        label += f' by {c.door.killed_by.split(",")[0]}'
                    seen[label] = seen.get(label, 0) + 1
            if seen:
                print(f'  {kind:15} ' + ', '.join(f'{k} x{v}' for k, v in sorted(seen.items())))

        sampled = sum(c.door.sampled for c in finished)
        print(f'\npeak memory per door (MB, VmHWM sampled every {SampleEvery * 1000:.0f} ms, {sampled} of '
              f'{len(finished)} doors sampled; the guard stops a door at {self.soak.guard_kb // 1024} MB):')
        for kind, _ in Kinds:
            peaks = [c.door.peak_kb / 1024 for c in finished if c.kind == kind and c.door.sampled]
            if peaks:
                print(f'  {kind:15} median {statistics.median(peaks):6.1f}   max {max(peaks):7.1f}')
        cpu = [c.door.cpu_seconds for c in finished]
        if cpu:
            print(f'CPU per door: median {statistics.median(cpu):.2f} s, max {max(cpu):.2f} s '
                  f'(all doors {sum(cpu):.1f} s over the run)')
        own = os.times()
        print(f'the soak\'s own CPU: {own.user + own.system:.1f} s')
        waits = [c.end_wait for c in finished if c.end_wait is not None]
        if waits:
            print(f'door end after its caller left: median {statistics.median(waits) * 1000:.0f} ms, '
                  f'max {max(waits) * 1000:.0f} ms')

        checks = [
            ('exit codes', 'every door ended with a documented exit code', self.check_exit_codes(finished)),
            ('door ends', f'every door ended within {EndLimit:.0f} s of its caller leaving',
             self.check_ends(finished)),
            ('ordinary calls', 'every ordinary caller got through menus, save and quit with exit code 0',
             self.check_ordinary(finished)),
            ('memory', f'peak memory per door under {soak.args.memory_limit_mb} MB', self.check_memory(finished)),
            ('sanitizers', 'no door reported a sanitizer error', self.check_sanitizers(finished)),
        ]
        sent, sent_figures = self.check_sent_file(finished)
        checks += sent
        host = [f'{c.describe()}: {p}' for c in finished for p in c.host_problems]
        checks.append(('host records', f'MRVDOOR.DA<n> and MEROVIA.CF<n> whole, only the door\'s fields changed '
                       f'({len(finished)} calls checked)', host))

        print('\nrecords checked: ' + sent_figures + f'; host records after {len(finished)} calls')
        litter = sorted(f for f in os.listdir(self.soak.host_dir) if '$' in f)
        for r in range(self.soak.round + 1):
            litter += sorted(f'node-{r}/{f}' for f in os.listdir(self.soak.node_dir_of(r)) if f.upper() not in
                             ('KRV_SENT.DAT', 'KRV_HELP.ANS', 'KRV_HELP.ASC', 'KRV_SP10.ANS', 'KRV_SP10.ASC'))
        if litter:
            print('left beside the records: ' + ', '.join(litter))

        print('\nchecks:')
        failed = []
        for name, what, problems in checks:
            if problems is None:
                print(f'  SKIP {name}: {what} (not meaningful for an AddressSanitizer build)')
                continue
            print(f'  {"FAIL" if problems else "ok  "} {name}: {what}')
            for p in problems[:12]:
                print(f'         {p}')
            if len(problems) > 12:
                print(f'         ... and {len(problems) - 12} more')
            if problems:
                failed.append(name)
        if self.soak.overran:
            failed.append('run time')
            print(f'  FAIL run time: the calls did not all end within {Drain:.0f} s of the end of the run')
        if failed:
            print('\nsoak FAILED: ' + ', '.join(failed))
            return 1
        print('\nsoak: every check passed')
        return 0

    def check_exit_codes(self, finished):
        problems = []
        for c in finished:
            how = c.door.outcome()
            if how == ('signal', signal.SIGKILL) and c.door.killed_by:
                continue
            if how[0] == 'signal' or how[1] not in DocumentedExitCodes:
                problems.append(f'{c.describe()}{self.log_tail(c)}')
        return problems

    def check_ends(self, finished):
        problems = []
        for c in finished:
            if c.door.killed_by and c.door.killed_by.startswith('soak, still'):
                busy = f', using {c.hung_cpu_share:.0%} of a core' if c.hung_cpu_share is not None else ''
                problems.append(f'{c.describe()}: still running {EndLimit:.0f} s after its caller left{busy}'
                                f'{self.log_tail(c)}')
        return problems

    def check_ordinary(self, finished):
        problems = []
        for c in finished:
            if c.kind not in ('ordinary', 'returning'):
                continue
            if c.failure:
                problems.append(f'{c.describe()}: {c.failure}{self.log_tail(c)}')
            elif c.door.outcome() != ('exit', 0):
                problems.append(f'{c.describe()}: the door did not end with 0')
        return problems

    def check_memory(self, finished):
        if self.soak.sanitized:
            return None
        problems = []
        for c in sorted(finished, key=lambda c: -c.door.peak_kb):
            if c.door.peak_kb >= self.soak.memory_limit_kb:
                growth = ', '.join(f'{t:.1f} s: {kb / 1024:.0f} MB' for t, kb in c.door.samples[-4:])
                problems.append(f'{c.describe()}: peak {c.door.peak_kb / 1024:.1f} MB; the caller sent '
                                f'{c.line.sent / 1e6:.0f} MB and read {c.line.received / 1e6:.1f} MB; '
                                f'VmRSS {growth}')
        return problems

    def check_sanitizers(self, finished):
        problems = []
        for c in finished:
            try:
                with open(c.log, 'rb') as f:
                    text = f.read().decode('latin-1')
            except OSError:
                continue
            for line in text.splitlines():
                if 'Sanitizer' in line or 'runtime error:' in line:
                    problems.append(f'{c.describe()}: {line.strip()[:200]}')
                    break
        return problems

    def check_sent_file(self, finished):
        """The two checks of KRV_SENT.DAT, one file a round, and the figures
        for the summary."""
        whole, missing = [], []
        counts = [0, 0, 0, 0, 0]  # records, bytes, required, present, killed after writing
        for r in range(self.soak.round + 1):
            path = os.path.join(self.soak.node_dir_of(r), 'KRV_SENT.DAT')
            calls = [c for c in finished if c.round == r]
            w, m, figures = self.check_one_sent_file(path, calls, f'node-{r}/KRV_SENT.DAT')
            whole += w
            missing += m
            counts = [a + b for a, b in zip(counts, figures)]
        killed = sum(c.kind == 'killed' for c in finished)
        text = (f'{self.soak.round + 1} KRV_SENT.DAT files, {counts[0]} records ({counts[1]} bytes); '
                f'{counts[2]} callers required present, {counts[3]} present; {counts[4]} of {killed} doors '
                'killed during a save had written the record')
        return [
            ('KRV_SENT.DAT whole', 'whole records of 261 bytes, one per caller, each from a save of this run',
             whole),
            ('callers present', 'every caller who saved and was not killed has a record with the string saved',
             missing),
        ], text

    def check_one_sent_file(self, path, finished, label):
        found, whole = records.sent_records(path)
        whole = [f'{label}: {p}' for p in whole]
        by_name = {}
        for index, (name, slots) in enumerate(found):
            by_name.setdefault(name, []).append((index, slots))
        callers_of = {}
        for c in finished:
            callers_of.setdefault(c.name, []).append(c)
        for name, at in by_name.items():
            if len(at) > 1:
                whole.append(f'{label}: "{name}" has {len(at)} records (at {", ".join(str(i) for i, _ in at)})')
            calls = callers_of.get(name)
            if not calls:
                whole.append(f'{label}: record {at[0][0]}: "{name}" is no caller of this round')
            elif not any(c.save_sent or c.kind == 'flood' for c in calls):
                whole.append(f'{label}: record {at[0][0]}: "{name}" never saved ({calls[-1].describe()})')

        # Who must be there, holding which string in slot 1: a caller whose
        # save the door confirmed (the menu came back after S) keeps a record
        # from then on; a save that was sent and not confirmed may or may not
        # have happened. A flood's keys may have saved anything.
        required, strings = {}, {}
        for c in finished:
            ok = strings.get(c.name, set())
            if c.kind == 'flood' or ok is None:
                ok = None
            elif c.confirmed:
                ok = {c.string.upper()}
                required[c.name] = c
            elif c.save_sent:
                ok = ok | {c.string.upper()}
            strings[c.name] = ok
        missing = []
        for name, c in required.items():
            if name not in by_name:
                last = callers_of[name][-1]
                da = ('; the door had handed the string back in MRVDOOR.DA' + str(c.node)
                      if not c.host_problems and c.door.outcome() == ('exit', 0) else '')
                later = f'; last call {last.describe()}' if last is not c else ''
                missing.append(f'{label}: {c.describe()}: no record{da}{later}{self.log_tail(c)}')
        for name, at in by_name.items():
            ok = strings.get(name)
            slot1 = at[0][1][0]
            if ok and slot1 not in ok:
                whole.append(f'{label}: "{name}" holds "{slot1}" in slot 1; its caller saved '
                             + ' or '.join(sorted(ok)))
        size = os.path.getsize(path) if os.path.exists(path) else 0
        killed_written = sum(c.kind == 'killed' and c.name in by_name for c in finished)
        return whole, missing, (len(found), size, len(required), len(required) - len(missing), killed_written)

    def log_tail(self, call):
        """The last words the door said on its console, as evidence."""
        try:
            with open(call.log, 'rb') as f:
                text = f.read()[-300:].decode('latin-1')
        except OSError:
            return ''
        text = ' | '.join(line.strip() for line in text.splitlines() if line.strip())
        return f'; console: {text[-160:]}' if text else ''
