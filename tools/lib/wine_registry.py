#!/usr/bin/env python3
"""Registry steps in a Wine prefix, each one checked: the tests and tools
change a prefix's registry only through here. A step runs Wine's `reg`
through tools/wine-run (which makes the prefix once and gives it its
wineserver), then reads back what it changed; a step that did not take says
which key, which value, and what `reg` printed.

As a tool, for the shell scripts:
  wine_registry.py [--prefix DIR | --wine WINE] set KEY NAME DATA [set ... | remove KEY NAME ...]
applies every change (string values) in one `reg import`, then reads them all
back. --wine runs that Wine directly in the caller's WINEPREFIX: what
tools/wine-run itself uses while it makes a prefix.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "wine-run")
# What `reg` prints when a key cannot be opened (Wine's English text): the
# one exit 1 that means "not there". Any other counts as a failed step.
NOT_FOUND = "reg: Unable to find"
ROOTS = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE", "HKCR": "HKEY_CLASSES_ROOT",
         "HKU": "HKEY_USERS"}
# A Wine process that has not ended by then never will: fail with what it printed so far.
LIMIT_S = 120
# What Wine's start.exe prints when it could not create the program's process (see WineRegistry.reg).
NOT_STARTED = "ShellExecuteEx failed: Internal error"
START_TRIES = 3


def not_started(code, out):
    """Whether a program run through Wine never started: start.exe could not create its process."""
    return code == 1 and NOT_STARTED in out


class RegistryError(AssertionError):
    pass


def full_key(key):
    """The key as `reg query` prints it: the root spelt out."""
    root, _, rest = key.partition("\\")
    root = ROOTS.get(root.upper(), root.upper())
    return root + ("\\" + rest if rest else "")


def same_key(a, b):
    return full_key(a).lower() == full_key(b).lower()


def parse_export(text):
    """{key: {name: (type, data)}} of a file `reg export` wrote, in the form
    `reg query` prints them: strings as they are, numbers as 0x..., other
    types as the file's hex bytes. Exported, not queried: a query's output is
    in the prefix's code page, which has not every letter a folder may have."""
    keys = {}
    values = None
    lines = text.replace("\\\r\n  ", "").splitlines()
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            values = keys.setdefault(full_key(line[1:-1]), {})
        elif values is not None and (line.startswith('"') or line.startswith("@=")):
            name, rest = ("", line[2:]) if line.startswith("@=") else read_string(line)[0:2]
            if rest.startswith('"'):
                values[name or "(Default)"] = ("REG_SZ", read_string(rest)[0])
            elif rest.startswith("dword:"):
                values[name or "(Default)"] = ("REG_DWORD", hex(int(rest[6:], 16)))
            else:
                kind, _, data = rest.partition(":")
                values[name or "(Default)"] = ({"hex(2)": "REG_EXPAND_SZ", "hex(7)": "REG_MULTI_SZ",
                                                "hex(b)": "REG_QWORD"}.get(kind, "REG_BINARY"), data)
    return keys


def read_string(text):
    """The quoted string at the start of `text` and what follows its '=', if any."""
    value, at = [], 1
    while at < len(text) and text[at] != '"':
        if text[at] == "\\" and at + 1 < len(text):
            at += 1
        value.append(text[at])
        at += 1
    rest = text[at + 1:]
    return "".join(value), rest[1:] if rest.startswith("=") else rest


def same_data(kind, printed, data):
    if kind == "REG_DWORD":
        return int(printed, 0) == int(str(data), 0)
    return printed == str(data)


class Run:
    def __init__(self, args, code, out, err):
        self.args, self.code, self.out, self.err = args, code, out, err

    def __str__(self):
        printed = (self.out + self.err).strip()
        text = f"`{' '.join(self.args)}` exited {self.code} and printed: {printed or 'nothing'}"
        if self.code == 1 and not printed:
            # reg itself always says why it fails; a Wine process whose
            # wineserver shuts down under it ends with 1 and says nothing.
            text += " (as a Wine process does when its wineserver shuts down under it)"
        return text


class WineRegistry:
    """The registry of one prefix. `env` is the environment of every Wine
    process (WINEPREFIX, DISPLAY, ...): the caller's session, if it has one.
    `wine` is the command a Windows program is started with."""

    def __init__(self, prefix, env=None, wine_run=WINE_RUN, wine=None):
        self.prefix = prefix
        self.env = dict(os.environ if env is None else env)
        self.wine = wine or [wine_run, "--prefix", prefix]

    def reg(self, *args):
        """Wine's reg with these arguments. Wine starts a program named on its
        command line through its start.exe, and under load the creation of
        that process fails now and then (CreateProcess's ERROR_INTERNAL_ERROR,
        1359), before reg has run at all: start.exe then says so and ends
        with 1. Only that start is tried again, as nothing has been done yet;
        whatever reg itself did, or failed to do, is what the step reports."""
        runs = []
        while len(runs) < START_TRIES:
            runs.append(self.run_once("reg", *args))
            if not not_started(runs[-1].code, runs[-1].out):
                break
        run = runs[-1]
        if len(runs) > 1:
            run.out = f"(try {len(runs)} of {START_TRIES}: Wine could not start reg before) " + run.out
        return run

    def run_once(self, *args):
        """A Windows program, its output in files, not pipes: a Wine service
        it starts may hold a pipe open long after it has ended."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                code = subprocess.run([*self.wine, *args], env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=err, timeout=LIMIT_S).returncode
            except subprocess.TimeoutExpired:
                code = f"nothing within {LIMIT_S} s"
            out.seek(0)
            err.seek(0)
            return Run(list(args), code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"))

    def keys(self, key):
        """{key: values} of the key and every key below it; None when the key does not exist."""
        with tempfile.TemporaryDirectory(prefix="korvex-reg-") as folder:
            exported = os.path.join(folder, "export.reg")
            run = self.reg("export", key, "Z:" + exported.replace("/", "\\"), "/y")
            if run.code == 1 and run.out.strip().startswith(NOT_FOUND) and not run.err.strip():
                return None
            if run.code != 0 or not os.path.exists(exported):
                raise RegistryError(f"{full_key(key)} could not be read: {run}")
            with open(exported, "rb") as f:
                return parse_export(f.read().decode("utf-16"))

    def query(self, key):
        """{name: (type, data)} of the key's values; None when it does not exist."""
        found = self.keys(key)
        return None if found is None else next((v for k, v in found.items() if same_key(k, key)), {})

    def subkeys(self, key):
        """The keys right below `key`, in HKCU/HKLM spelling as given."""
        found = self.keys(key) or {}
        prefix = full_key(key).lower() + "\\"
        shown = key.split("\\", 1)[0]
        return [shown + k[len(full_key(shown)):] for k in found
                if k.lower().startswith(prefix) and "\\" not in k[len(prefix):]]

    def set(self, key, name, data, kind="REG_SZ"):
        """Sets the value, then reads it back."""
        run = self.reg("add", key, "/v", name, "/t", kind, "/d", str(data), "/f")
        self.check([(key, name, kind, data)], run)

    def delete_key(self, key):
        """Removes the key and all below it, whether it was there or not; then reads it back."""
        run = self.reg("delete", key, "/f")
        if self.keys(key) is not None:
            raise RegistryError(f"{full_key(key)} is still there after its removal: {run}")

    def delete_value(self, key, name):
        """Removes the value, whether it was there or not; then reads it back."""
        run = self.reg("delete", key, "/v", name, "/f")
        self.check([(key, name, None, None)], run)

    def apply(self, changes):
        """Every change of `changes` (key, name, data; data None removes the
        value) in one `reg import`, then read back."""
        with tempfile.NamedTemporaryFile("wb", suffix=".reg", delete=False) as regfile:
            regfile.write(registry_file(changes))
        try:
            run = self.reg("import", "Z:" + regfile.name.replace("/", "\\"))
        finally:
            os.remove(regfile.name)
        self.check([(key, name, "REG_SZ", data) for key, name, data in changes], run)

    def check(self, expected, run):
        """Reads back each (key, name, kind, data), data None for a value that
        must be gone, whatever `run` said: one export of the keys' common
        ancestor per root, as every Wine start costs half a second."""
        seen = {}
        for ancestor in common_ancestors([key for key, *_ in expected]):
            seen.update(self.keys(ancestor) or {})
        for key, name, kind, data in expected:
            values = seen.get(full_key(key), {})
            if data is None:
                if name in values:
                    raise RegistryError(f"{full_key(key)} still has {name} = {values[name][1]!r}: {run}")
            elif name not in values:
                raise RegistryError(f"{full_key(key)} has no {name} after setting it to {data!r}: {run}")
            elif values[name][0] != kind or not same_data(kind, values[name][1], data):
                raise RegistryError(f"{full_key(key)} has {name} = {values[name]} after setting it to "
                                    f"{kind} {data!r}: {run}")


def common_ancestors(keys):
    """Per root, the deepest key that holds all these keys."""
    by_root = {}
    for key in keys:
        parts = full_key(key).split("\\")
        shared = by_root.setdefault(parts[0], parts)
        length = 0
        while length < min(len(shared), len(parts)) and shared[length].lower() == parts[length].lower():
            length += 1
        by_root[parts[0]] = shared[:length]
    return ["\\".join(parts) for parts in by_root.values()]


def registry_file(changes):
    """A .reg file of these changes, UTF-16 as regedit writes it: folder names may have any letter."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    by_key = {}
    for key, name, data in changes:
        by_key.setdefault(full_key(key), []).append((name, data))
    for key, values in by_key.items():
        lines.append(f"[{key}]")
        for name, data in values:
            value = "-" if data is None else '"' + str(data).replace("\\", "\\\\").replace('"', '\\"') + '"'
            lines.append(f'"{name}"={value}')
        lines.append("")
    return "\ufeff".encode("utf-16-le") + "\r\n".join(lines + [""]).encode("utf-16-le")


def parse_changes(words):
    changes = []
    while words:
        if words[0] == "set" and len(words) >= 4:
            changes.append((words[1], words[2], words[3]))
            words = words[4:]
        elif words[0] == "remove" and len(words) >= 3:
            changes.append((words[1], words[2], None))
            words = words[3:]
        else:
            raise SystemExit(__doc__.split("As a tool, for the shell scripts:\n", 1)[1])
    return changes


def main(argv):
    prefix = os.environ.get("KORVEX_WINE_PREFIX", os.path.join(HERE, "..", "..", "build", "win64", "wine-prefix"))
    wine = None
    if argv[:1] == ["--prefix"]:
        prefix, argv = argv[1], argv[2:]
    elif argv[:1] == ["--wine"]:
        prefix, wine, argv = os.environ["WINEPREFIX"], [argv[1]], argv[2:]
    changes = parse_changes(argv)
    if not changes:
        parse_changes(["?"])
    try:
        WineRegistry(prefix, wine=wine).apply(changes)
    except RegistryError as failed:
        print(f"wine_registry: {prefix}: {failed}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
