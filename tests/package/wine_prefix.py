"""A Wine prefix of a package test's own, and what the package tests use to
run programs in it and read what they left."""
import fcntl
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib"))
import wine_registry  # noqa: E402

# The suite's one limit for a state to be reached.
WAIT_LIMIT = 60


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {WAIT_LIMIT} s: {what}")
        time.sleep(0.05)


def output(file):
    file.seek(0)
    return file.read().decode("utf-8", "replace")


def run_to_files(command, check=False, timeout=120, **options):
    """subprocess.run with the output in files, not pipes: a Wine service that
    a program starts may hold its pipes open long after it has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout,
                              **options).returncode
        result = subprocess.CompletedProcess(command, code, output(out), output(err))
    if check and code != 0:
        raise AssertionError(f"{' '.join(command)} exited {code}:\n{result.stdout}{result.stderr}")
    return result


def tree(root):
    """{relative path: bytes} of every file below root."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root).replace(os.sep, "\\")] = f.read()
    return files


class Prefix:
    """A Wine prefix of this run's own. Without a display, tools/wine-run gives
    it an Xvfb and a wineserver, kept for the whole run."""

    def __init__(self, root, wine_run):
        self.wine_run = wine_run
        self.lines_run = 0
        self.path = os.path.join(root, "prefix")
        # Wine turns Start-menu shortcuts into desktop entries: keep those in the scratch folder.
        xdg = os.path.join(root, "xdg")
        self.env = dict(os.environ, XDG_DATA_HOME=xdg, XDG_CONFIG_HOME=xdg, WINEPREFIX=self.path)
        self.own_display = not os.environ.get("DISPLAY")
        # Every registry step of the tests goes through here: read back, and a failure says what reg printed.
        self.registry = wine_registry.WineRegistry(self.path, self.env, wine_run)
        if self.own_display:
            # tools/wine-run keeps a prefix's Xvfb and wineserver while any run
            # holds the prefix's users lock: holding it from before the first
            # run keeps them for the whole run, from the making of the prefix
            # on, instead of ending and starting them again around each step.
            self.users = open(self.path + ".users", "ab")
            fcntl.flock(self.users, fcntl.LOCK_SH)
        self.run("cmd", "/c", "exit", "0", check=True)
        self.registry.set(r"HKCU\Software\Wine\DllOverrides", "winemenubuilder.exe", "")
        self.local_app_data = self.echo("%LOCALAPPDATA%")
        self.app_data = self.echo("%APPDATA%")

    def close(self):
        if self.own_display:
            self.users.close()
            self.run("cmd", "/c", "exit", "0")  # the last run ends the session
        else:
            subprocess.run(["wineserver", "-k"], env=self.env)  # this prefix's only

    def run(self, *args, cwd=None, check=False):
        # A program whose process Wine could not create at all, under load, has
        # done nothing yet: it is started again (wine_registry.WineRegistry.reg says more).
        for _ in range(wine_registry.START_TRIES):
            result = run_to_files([self.wine_run, "--prefix", self.path, *args], env=self.env, cwd=cwd)
            if not wine_registry.not_started(result.returncode, result.stdout):
                break
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(args)} exited {result.returncode}:\n{result.stdout}{result.stderr}")
        return result

    def run_line(self, line, **variables):
        """A command line run as a user types it in cmd, after `set NAME=value`
        for each variable: the quotes stay as written, the variables reach the
        program's environment (TMP set in Linux's does not), and the exit code
        comes back whole (Wine's own is cut to 8 bits, 1603 to 67). Its
        returncode is the program's."""
        self.lines_run += 1
        script = rf"C:\korvex-test-line-{self.lines_run}.cmd"
        lines = [f"@set {name}={value}" for name, value in variables.items()]
        lines += ["@" + line, "@echo korvex-test exit code %errorlevel%"]
        with open(self.unix_path(script), "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        result = self.run("cmd", "/c", script)
        codes = [line.rsplit(" ", 1)[1] for line in result.stdout.splitlines()
                 if line.startswith("korvex-test exit code ")]
        if len(codes) != 1:
            raise AssertionError(f"no exit code from {line!r}:\n{result.stdout}{result.stderr}")
        result.returncode = int(codes[0])
        return result

    def profile_of(self, folder):
        """The profile folder that the program installed in folder uses: it
        makes it, and says so, before it looks for the runtime."""
        run = self.run(folder + r"\korvexapp.exe", cwd=self.unix_path(folder))
        [profile] = [line.split(": ", 1)[1] for line in run.stdout.splitlines()
                     if line.startswith("WebView2 user data folder set to: ")]
        return profile

    def mark_profile(self, folder):
        """A file of the user's in the profile of the program installed in folder; its Linux path."""
        marker = os.path.join(self.unix_path(self.profile_of(folder)), "user-data")
        with open(marker, "w") as f:
            f.write("the user's")
        return marker

    def echo(self, text):
        return self.run("cmd", "/c", "echo", text, check=True).stdout.strip().rstrip("\\")

    @staticmethod
    def windows_path(unix):
        """How a program in the prefix names a Linux path: Wine's drive Z: is /."""
        return "Z:" + os.path.abspath(unix).replace("/", "\\")

    def unix_path(self, windows):
        """The Linux path of a C: path of this prefix."""
        drive, rest = windows.split(":", 1)
        assert drive.upper() == "C", windows
        return os.path.join(self.path, "drive_c", *[p for p in rest.split("\\") if p])

    def query(self, key):
        """{name: (type, data)} of the values of a registry key; None when it does not exist."""
        return self.registry.query(key)

    def subkeys(self, key):
        return self.registry.subkeys(key)
