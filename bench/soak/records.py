"""What the doors leave behind: the host's records of each call, checked
against what was written before it, and the shared KRV_SENT.DAT."""
import os
import shutil
import subprocess

# The door information fields a call may change: the minutes left go back
# at every end, the chosen string when the caller saves.
DoorFields = ('minutesRemaining', 'sentBy')

SentRecordSize = 261
NameLength = 30
SlotLength = 45
SlotCount = 5


class HostFiles:
    """The host's files through krv-hostfile, the authority on their layout."""

    def __init__(self, tool):
        self.tool = tool

    def run(self, *args):
        return subprocess.run([self.tool, *args], check=True, capture_output=True, text=True,
                              errors='replace').stdout

    def show(self, path):
        """Field name to shown value, in order."""
        fields = {}
        for line in self.run('show', path).splitlines():
            name, sep, value = line.partition(' = ')
            if sep:
                fields[name] = value
        return fields

    def door_field_bytes(self, template):
        """The byte offsets of the door's own fields in a door information
        record, found by setting them two ways on copies of `template`
        (whose name says its kind) and seeing which bytes move."""
        base = read(template)
        moved = set()
        for minutes, char in (('0', '\\x01'), ('65535', '\\x02')):
            probe = os.path.join(os.path.dirname(template), 'probe', os.path.basename(template))
            os.makedirs(os.path.dirname(probe), exist_ok=True)
            shutil.copyfile(template, probe)
            self.run('set', probe, f'minutesRemaining={minutes}', 'sentBy=' + char * SlotLength)
            moved |= {i for i, (a, b) in enumerate(zip(base, read(probe))) if a != b}
            shutil.rmtree(os.path.dirname(probe))
        return moved


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def show_value_string(shown):
    """The text of a shown string value ("..." with the tool's escapes)."""
    s = shown[1:-1] if len(shown) >= 2 and shown[0] == '"' else shown
    return s.replace('\\\\', '\\')


class CallRecords:
    """The door information and configuration of one node as written
    before a call, to hold the files to after it."""

    def __init__(self, files, da_path, cf_path, cf_bytes, cf_fields):
        self.files = files
        self.da_path, self.cf_path = da_path, cf_path
        self.da_bytes = read(da_path)
        self.da_fields = files.show(da_path)
        self.cf_bytes, self.cf_fields = cf_bytes, cf_fields

    def check(self, door_bytes, minutes_used, sent_by, untouched):
        """Problems with the files after the call. `sent_by`: the strings
        the door may have handed back (None: any), `untouched`: the door
        was killed before it could write back."""
        problems = []
        after = read(self.da_path) if os.path.isfile(self.da_path) else None
        if after is None:
            return [f'{os.path.basename(self.da_path)} is gone']
        name = os.path.basename(self.da_path)
        if len(after) != len(self.da_bytes):
            problems.append(f'{name} is {len(after)} bytes, was {len(self.da_bytes)}')
        elif untouched and after != self.da_bytes:
            problems.append(f'{name} changed although the door was killed before its exit')
        else:
            stray = [i for i, (a, b) in enumerate(zip(self.da_bytes, after)) if a != b and i not in door_bytes]
            if stray:
                problems.append(f'{name}: {len(stray)} bytes outside the door\'s fields changed, '
                                f'first at offset {stray[0]}')
        fields = self.files.show(self.da_path)
        for field, was in self.da_fields.items():
            now = fields.get(field)
            if field in DoorFields or now == was:
                continue
            problems.append(f'{name} {field}: {was} -> {now}')
        problems += self._check_minutes(name, fields.get('minutesRemaining'), minutes_used)
        if sent_by is not None and show_value_string(fields.get('sentBy', '')) not in sent_by:
            problems.append(f'{name} sentBy: {fields.get("sentBy")}, expected '
                            + ' or '.join(f'"{s}"' for s in sorted(sent_by)))

        cf_name = os.path.basename(self.cf_path)
        cf = read(self.cf_path) if os.path.isfile(self.cf_path) else None
        if cf is None:
            problems.append(f'{cf_name} is gone')
        elif cf != self.cf_bytes:
            shown = self.files.show(self.cf_path)
            changed = [f'{k}: {v} -> {shown.get(k)}' for k, v in self.cf_fields.items() if shown.get(k) != v]
            problems.append(f'{cf_name} changed ({len(cf)} bytes, was {len(self.cf_bytes)}): '
                            + ('; '.join(changed) or 'bytes outside its fields'))
        return problems

    def _check_minutes(self, name, shown, minutes_used):
        try:
            was, now = int(self.da_fields['minutesRemaining']), int(shown)
        except (KeyError, TypeError, ValueError):
            return [f'{name} minutesRemaining unreadable: {shown}']
        if not was - minutes_used - 1 <= now <= was:
            return [f'{name} minutesRemaining {now}, was {was} before a call of {minutes_used} minutes']
        return []


def sent_records(path):
    """KRV_SENT.DAT as (records, problems): each record (name, slots) and
    what makes the file other than whole records."""
    problems = []
    data = read(path) if os.path.exists(path) else b''
    if len(data) % SentRecordSize:
        problems.append(f'{len(data)} bytes: not whole records of {SentRecordSize} '
                        f'({len(data) % SentRecordSize} bytes left over)')
    records = []
    for index in range(len(data) // SentRecordSize):
        r = data[index * SentRecordSize:(index + 1) * SentRecordSize]
        name, bad = field(r, 0, NameLength)
        slots = []
        for s in range(SlotCount):
            text, slot_bad = field(r, NameLength + 1 + s * (SlotLength + 1), SlotLength)
            slots.append(text)
            bad = bad or slot_bad
        if bad:
            problems.append(f'record {index} has a length byte beyond its field')
        records.append((name, slots))
    return records, problems


def field(record, at, width):
    n = record[at]
    return record[at + 1:at + 1 + min(n, width)].decode('latin-1'), n > width
