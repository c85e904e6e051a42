#!/usr/bin/env python3
"""The setup program as a user runs it: built with cpack into a scratch folder,
then run silently under Wine in a Wine prefix of this run's own. Other tests
share the build's prefix and would see, or disturb, the per-user install,
shortcut and uninstall entry; a prefix takes seconds to make, so one is made
for the whole run and every test starts by removing what the last one left.

  setup_test.py CPACK CPACK_CONFIG WINE_RUN SDK_DIR MAKENSIS OPENSSL OSSLSIGNCODE
"""
import contextlib
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "lib"))
import webview2_sdk  # noqa: E402
import wine_registry  # noqa: E402
import lnk  # noqa: E402
import signing  # noqa: E402

CPACK, CONFIG, WINE_RUN, SDK, MAKENSIS, OPENSSL, OSSLSIGNCODE = sys.argv[1:8]
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.dirname(os.path.abspath(CONFIG))
STANDIN_RUNTIME = os.path.join(os.path.dirname(os.path.abspath(WINE_RUN)), "standin-runtime")
PROBE = os.path.join(BUILD, "korvex-probe.exe")
RUNTIME_VERSION = "137.0.3296.44"
RUNTIME_CLIENTS = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BOOTSTRAPPER_RECORD = r"HKCU\Software\Korvex Tests\Bootstrapper"
with open(CONFIG) as config:
    VERSION = re.search(r'set\(CPACK_PACKAGE_VERSION "([^"]+)"\)', config.read()).group(1)
PACKAGE = f"korvexapp-{VERSION}-win64"
SETUP = PACKAGE + "-setup.exe"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\korvexapp"
# NSIS's own: 1 cancelled, 2 aborted or damaged.
EXIT_ABORTED = 2
EXIT_RUNNING, EXIT_FAILED, EXIT_NO_RUNTIME, EXIT_BUSY = 3, 4, 5, 6
# The suite's one limit for a state to be reached.
WAIT_LIMIT = 60


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {WAIT_LIMIT} s: {what}")
        time.sleep(0.05)


def run_cpack(folder, *options, **environment):
    """cpack's External generator with these variables, and no others of ours, in its environment."""
    env = dict(os.environ)
    for name in ("KORVEX_SIGNING_PFX", "KORVEX_SIGNING_PASSWORD", "KORVEX_SIGNING_TIMESTAMP_URL",
                 "KORVEX_WEBVIEW2_BOOTSTRAPPER"):
        env.pop(name, None)
    env.update(environment)
    return subprocess.run([CPACK, "-G", "External", "--config", CONFIG, "-B", folder, *options], env=env,
                          capture_output=True, text=True)


def build_setup(folder, **environment):
    """The setup program cpack makes with these variables in its environment,
    and the folder of the files it installs."""
    run = run_cpack(folder, **environment)
    if run.returncode != 0:
        raise AssertionError(f"cpack failed:\n{run.stdout}{run.stderr}")
    return (os.path.join(folder, SETUP),
            os.path.join(folder, "_CPack_Packages", "win64", "External", PACKAGE), run.stdout)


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

    def __init__(self, root):
        self.path = os.path.join(root, "prefix")
        # Wine turns Start-menu shortcuts into desktop entries: keep those in the scratch folder.
        xdg = os.path.join(root, "xdg")
        self.env = dict(os.environ, XDG_DATA_HOME=xdg, XDG_CONFIG_HOME=xdg, WINEPREFIX=self.path)
        self.own_display = not os.environ.get("DISPLAY")
        self.registry = wine_registry.WineRegistry(self.path, self.env, WINE_RUN)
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
        return run_to_files([WINE_RUN, "--prefix", self.path, *args], env=self.env, cwd=cwd, check=check)

    def echo(self, text):
        return self.run("cmd", "/c", "echo", text, check=True).stdout.strip().rstrip("\\")

    def unix_path(self, windows):
        """The Linux path of a C: path of this prefix."""
        drive, rest = windows.split(":", 1)
        assert drive.upper() == "C", windows
        return os.path.join(self.path, "drive_c", *[p for p in rest.split("\\") if p])

    def query(self, key):
        """{name: (type, data)} of the values of a registry key; None when it does not exist."""
        return self.registry.query(key)


class Setup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="korvex-setup-")
        cls.root = cls.scratch.name
        cls.setup, cls.staged, cls.build_output = build_setup(os.path.join(cls.root, "plain"))
        cls.package = tree(cls.staged)
        cls.prefix = Prefix(cls.root)
        cls.default_folder = cls.prefix.local_app_data + r"\Programs\Korvex"
        cls.shortcut = cls.prefix.unix_path(cls.prefix.app_data + r"\Microsoft\Windows\Start Menu\Programs\Korvex.lnk")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        cls.scratch.cleanup()

    def setUp(self):
        self.remove_install()

    # What the last test left: the entry, the shortcut, both install folders.
    def remove_install(self):
        self.prefix.registry.delete_key(UNINSTALL_KEY)
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.shortcut)
        for folder in (self.default_folder, self.custom_folder()):
            shutil.rmtree(self.prefix.unix_path(folder), ignore_errors=True)

    def custom_folder(self):
        return r"C:\Korvex Custom"

    def install(self, setup=None, folder=None):
        # /D= takes the rest of the command line as it is, spaces and all; Wine
        # would quote one argument that holds a space, so each word goes alone.
        folder_words = ("/D=" + folder).split(" ") if folder else []
        return self.prefix.run(setup or self.setup, "/S", *folder_words).returncode

    def quiet_uninstall(self):
        """The entry's QuietUninstallString run as a deployment tool runs it: the
        quoted program, then its arguments (the default folder has no spaces,
        so each is one word)."""
        exe, arguments = self.entry()["QuietUninstallString"][1][1:].split('"', 1)
        return self.prefix.run(exe, *arguments.split()).returncode

    def installed(self, folder):
        return tree(self.prefix.unix_path(folder))

    def entry(self):
        return self.prefix.query(UNINSTALL_KEY)

    def standin_runtime(self, *action):
        run_to_files([STANDIN_RUNTIME, "--prefix", self.prefix.path, *action], env=self.prefix.env, check=True)

    def runtime(self, *action):
        """tools/standin-runtime on this run's prefix; removed again after the test."""
        self.addCleanup(self.standin_runtime, "remove")
        self.standin_runtime(*action)

    def registered_runtimes(self):
        """The pv values installers look at, per machine and per user."""
        keys = (r"HKLM\SOFTWARE\WOW6432Node" + RUNTIME_CLIENTS[len("Software"):], "HKCU\\" + RUNTIME_CLIENTS)
        return [values["pv"][1] for values in map(self.prefix.query, keys) if values and "pv" in values]

    @contextlib.contextmanager
    def program_from_the_shortcut(self):
        """Starts what the shortcut names, in its working folder, and waits for the
        page; closing it afterwards must end it with code 0, the icon loaded."""
        shortcut = lnk.read(self.shortcut)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            program = subprocess.Popen([WINE_RUN, "--prefix", self.prefix.path, shortcut["target"]],
                                       cwd=self.prefix.unix_path(shortcut["working_dir"]), env=self.prefix.env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                page = self.prefix.run(PROBE, "page", "30000")
                self.assertEqual(page.returncode, 0, page.stderr)
                yield
            finally:
                self.prefix.run(PROBE, "close")
                program.wait(timeout=60)
            console = output(out)
            self.assertEqual(program.returncode, 0, console + output(err))
        self.assertIn("Icon loaded successfully: 256x256", console.splitlines())

    def assert_program_installed(self, folder, package=None):
        """The files of this package (the plain setup program's by default) and the uninstaller."""
        package = package or self.package
        files = self.installed(folder)
        self.assertIn("uninstall.exe", files)
        del files["uninstall.exe"]
        self.assertEqual(sorted(files), sorted(package))
        for name, content in package.items():
            self.assertEqual(files[name], content, name)

    def test_silent_install_puts_the_files_the_shortcut_and_the_uninstall_entry_in_place(self):
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        folder = self.default_folder
        self.assert_program_installed(folder)
        exe = folder + r"\korvexapp.exe"

        shortcut = lnk.read(self.shortcut)
        self.assertEqual(shortcut["target"].lower(), exe.lower())
        self.assertEqual(shortcut["working_dir"].lower(), folder.lower())

        uninstaller = f'"{folder}\\uninstall.exe"'
        size_kb = (sum(len(c) for c in self.package.values()) + 1023) // 1024
        self.assertEqual(self.entry(), {
            "DisplayName": ("REG_SZ", "Korvex"),
            "DisplayVersion": ("REG_SZ", VERSION),
            "Publisher": ("REG_SZ", "Korvex"),
            "DisplayIcon": ("REG_SZ", exe),
            "InstallLocation": ("REG_SZ", folder),
            "UninstallString": ("REG_SZ", f"{uninstaller} _?={folder}"),
            "QuietUninstallString": ("REG_SZ", f"{uninstaller} /S _?={folder}"),
            "EstimatedSize": ("REG_DWORD", hex(size_kb)),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        })

    def test_without_runtime_or_bootstrapper_the_program_is_installed_and_the_code_says_no_usable_runtime(self):
        self.assertEqual(self.registered_runtimes(), [])
        self.assertEqual(self.install(folder=self.custom_folder()), EXIT_NO_RUNTIME)
        self.assert_program_installed(self.custom_folder())
        self.assertEqual(self.entry()["InstallLocation"][1], self.custom_folder())

    def test_files_that_cannot_be_written_end_setup_with_code_4_and_register_nothing(self):
        folder = self.custom_folder()
        os.makedirs(self.prefix.unix_path(folder + r"\korvexapp.exe"))  # a folder in the program's way
        self.assertEqual(self.install(folder=folder), EXIT_FAILED)
        self.assertIsNone(self.entry())
        self.assertFalse(os.path.exists(self.shortcut))

    def test_reinstall_replaces_the_files_where_the_program_is_and_keeps_one_entry(self):
        folder = self.custom_folder()
        self.assertEqual(self.install(folder=folder), EXIT_NO_RUNTIME)
        # An older build's files: other bytes under the same names.
        for name in ("korvexapp.exe", r"assets\app.ico"):
            with open(self.prefix.unix_path(folder + "\\" + name), "wb") as f:
                f.write(b"old build")
        # No /D: an upgrade finds the installed copy by itself.
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        self.assert_program_installed(folder)
        self.assertFalse(os.path.exists(self.prefix.unix_path(self.default_folder)))
        self.assertEqual(self.entry()["InstallLocation"][1], folder)
        uninstall = UNINSTALL_KEY.rsplit("\\", 1)[0]
        ours = [key for key in self.prefix.registry.subkeys(uninstall)
                if self.prefix.query(key).get("DisplayName", ("", ""))[1] == "Korvex"]
        self.assertEqual(ours, [UNINSTALL_KEY])

    def test_silent_uninstall_leaves_nothing_of_the_program_and_keeps_the_profile(self):
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        folder = self.default_folder
        # The program makes its profile folder before it looks for the runtime.
        run = self.prefix.run(folder + r"\korvexapp.exe", cwd=self.prefix.unix_path(folder))
        [profile] = [line.split(": ", 1)[1] for line in run.stdout.splitlines()
                     if line.startswith("WebView2 user data folder set to: ")]
        marker = os.path.join(self.prefix.unix_path(profile), "user-data")
        with open(marker, "w") as f:
            f.write("the user's")

        self.assertEqual(self.quiet_uninstall(), 0)
        self.assertIsNone(self.entry())
        self.assertFalse(os.path.exists(self.shortcut))
        # The uninstaller's last file goes once the uninstaller has ended.
        installed = self.prefix.unix_path(folder)
        deadline = time.monotonic() + 60
        while os.path.exists(installed) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(os.path.exists(installed), os.listdir(installed) if os.path.exists(installed) else None)
        with open(marker) as f:
            self.assertEqual(f.read(), "the user's")

    def test_setup_finds_the_runtime_per_machine_and_per_user(self):
        for scope in ((), ("--user",)):
            with self.subTest(scope or "machine"):
                self.runtime("install", *scope)
                self.assertEqual(self.install(), 0)
                self.doCleanups()

    def test_the_shortcut_starts_the_installed_program_which_shows_the_page_and_ends_with_zero(self):
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        self.runtime("install", "--user")
        with self.program_from_the_shortcut():
            pass

    def test_setup_and_uninstall_leave_a_running_program_alone_and_say_so_with_code_3(self):
        self.runtime("install", "--user")
        self.assertEqual(self.install(), 0)
        with self.program_from_the_shortcut():
            self.assertEqual(self.install(), EXIT_RUNNING)
            self.assertEqual(self.quiet_uninstall(), EXIT_RUNNING)
            self.assert_program_installed(self.default_folder)
            self.assertIsNotNone(self.entry())
            self.assertTrue(os.path.exists(self.shortcut))

    def bootstrapped_setup(self, name, **defines):
        """A setup program built with a stand-in bootstrapper (standin_bootstrapper.nsi
        with these defines), and its files; what the bootstrapper leaves goes after the test."""
        folder = os.path.join(self.root, name)
        os.mkdir(folder)
        bootstrapper = os.path.join(folder, "MicrosoftEdgeWebview2Setup.exe")
        subprocess.run([MAKENSIS, "-V2", "-WX", "-DRUNTIME=" + os.path.join(BUILD, "standin-runtime"),
                        "-DRUNTIME_VERSION=" + RUNTIME_VERSION, "-DOUTFILE=" + bootstrapper,
                        *(f"-D{key}={value}" for key, value in defines.items()),
                        os.path.join(HERE, "standin_bootstrapper.nsi")], check=True)
        setup, staged, _ = build_setup(folder, KORVEX_WEBVIEW2_BOOTSTRAPPER=bootstrapper)
        self.addCleanup(self.remove_bootstrapped_runtime)
        return setup, tree(staged)

    def remove_bootstrapped_runtime(self):
        self.prefix.registry.delete_key(BOOTSTRAPPER_RECORD.rsplit("\\", 1)[0])
        self.standin_runtime("remove")

    def test_without_runtime_setup_runs_the_bootstrapper_it_was_built_with_and_the_program_starts(self):
        setup, _ = self.bootstrapped_setup("bootstrapped")
        self.assertEqual(self.registered_runtimes(), [])
        self.assertEqual(self.install(setup), 0)
        self.assertTrue(self.prefix.query(BOOTSTRAPPER_RECORD)["CommandLine"][1].endswith(" /silent /install"))
        self.assertEqual(self.prefix.query("HKCU\\" + RUNTIME_CLIENTS)["pv"], ("REG_SZ", RUNTIME_VERSION))
        with self.program_from_the_shortcut():
            pass

    def register_runtime_version(self, version):
        """Only the pv value, as an older runtime's installer leaves it."""
        self.addCleanup(self.standin_runtime, "remove")
        self.prefix.registry.set("HKCU\\" + RUNTIME_CLIENTS, "pv", version)

    def test_a_runtime_older_than_the_program_asks_for_is_no_usable_runtime(self):
        # The program asks for RUNTIME_VERSION at least; one step below it in each part.
        for version in ("120.0.2210.91", "137.0.3296.43", "136.9.9999.99"):
            with self.subTest(version):
                self.register_runtime_version(version)
                self.assertEqual(self.install(), EXIT_NO_RUNTIME)
                self.assert_program_installed(self.default_folder)
                self.doCleanups()
        for version in (RUNTIME_VERSION, "137.0.3296.100", "138.0.0.0"):
            with self.subTest(version):
                self.register_runtime_version(version)
                self.assertEqual(self.install(), 0)
                self.doCleanups()

    def test_with_an_older_runtime_setup_runs_the_bootstrapper_and_looks_again(self):
        setup, _ = self.bootstrapped_setup("bootstrapped-over-old")
        self.prefix.registry.set("HKCU\\" + RUNTIME_CLIENTS, "pv", "120.0.2210.91")
        self.assertEqual(self.install(setup), 0)
        self.assertIsNotNone(self.prefix.query(BOOTSTRAPPER_RECORD))
        self.assertEqual(self.prefix.query("HKCU\\" + RUNTIME_CLIENTS)["pv"], ("REG_SZ", RUNTIME_VERSION))

    def test_a_damaged_setup_program_never_says_installed(self):
        # What the intact program says when it has installed without a runtime.
        installed_codes = (0, self.install())
        self.assertIsNotNone(self.entry())
        self.remove_install()
        with open(self.setup, "rb") as f:
            whole = f.read()
        middle = len(whole) // 2
        cases = {
            "cut at half": whole[:middle],
            "cut 1000 bytes short": whole[:-1000],
            "cut 1 byte short": whole[:-1],
            "4 bytes overwritten": whole[:middle] + bytes(b ^ 0xFF for b in whole[middle:middle + 4]) +
                                   whole[middle + 4:],
        }
        for name, data in cases.items():
            with self.subTest(name):
                damaged = os.path.join(self.root, "damaged.exe")
                with open(damaged, "wb") as f:
                    f.write(data)
                code = self.install(damaged)
                self.assertNotIn(code, installed_codes)
                self.assertIsNone(self.entry())
                self.assertFalse(os.path.exists(self.shortcut))

    def test_a_folder_that_cannot_be_made_ends_setup_with_code_4_and_installs_nothing(self):
        blocker = self.prefix.unix_path(r"C:\Korvex Custom")
        with open(blocker, "w") as f:
            f.write("a file, not a folder")
        self.addCleanup(os.remove, blocker)
        self.assertFalse(os.path.exists(os.path.join(self.prefix.path, "dosdevices", "q:")))
        for folder in (r"Q:\Korvex", self.custom_folder(), self.custom_folder() + "\\"):
            with self.subTest(folder):
                self.assertEqual(self.install(folder=folder), EXIT_FAILED)
                self.assertIsNone(self.entry())
                self.assertFalse(os.path.exists(self.shortcut))
                self.assertFalse(os.path.exists(self.prefix.unix_path(self.default_folder)))

    def test_a_second_setup_or_uninstall_while_setup_runs_refuses_and_changes_nothing(self):
        hold = r"C:\korvex-tests-hold"
        setup, package = self.bootstrapped_setup("held", HOLD=hold)
        started, release = (os.path.join(self.prefix.unix_path(hold), n) for n in ("started", "release"))
        self.addCleanup(shutil.rmtree, self.prefix.unix_path(hold), True)
        for trial in range(10):
            with self.subTest(trial=trial):
                self.remove_install()
                self.remove_bootstrapped_runtime()
                shutil.rmtree(self.prefix.unix_path(hold), ignore_errors=True)
                with tempfile.TemporaryFile() as out:
                    first = subprocess.Popen([WINE_RUN, "--prefix", self.prefix.path, setup, "/S"],
                                             env=self.prefix.env, stdin=subprocess.DEVNULL, stdout=out,
                                             stderr=out)
                    try:
                        # The first is in its bootstrapper: past its lock, its files written.
                        wait_until(lambda: os.path.exists(started) or first.poll() is not None,
                                   "the first setup runs its bootstrapper")
                        self.assertIsNone(first.poll(), output(out))
                        self.assertEqual(self.install(), EXIT_BUSY)
                        self.assertEqual(self.quiet_uninstall(), EXIT_BUSY)
                    finally:
                        os.makedirs(os.path.dirname(release), exist_ok=True)
                        with open(release, "w"):
                            pass
                        first.wait(timeout=120)
                self.assertEqual(first.returncode, 0)
                self.assert_program_installed(self.default_folder, package)
                self.assertEqual(self.entry()["InstallLocation"][1], self.default_folder)
                self.assertTrue(os.path.exists(self.shortcut))

    def press(self, caption, button, text=None, wait=False):
        """press_button.exe: waits for that window of another program and presses
        the button (with wait, only waits for it)."""
        words = ["/caption=" + caption, f"/button={button}"] + (["/wait"] if wait else [])
        words += ("/text=" + text).split(" ") if text else []
        # /caption= first: GetOptions reads each value up to the next " /".
        return self.prefix.run(self.press_button(), *" ".join(words).split(" ")).returncode

    def press_button(self):
        return self.helper("press_button")

    def helper(self, name):
        """One of the small Windows programs of tests/package/, built on first use."""
        path = os.path.join(self.root, name + ".exe")
        if not os.path.exists(path):
            subprocess.run([MAKENSIS, "-V2", "-WX", "-DOUTFILE=" + path, os.path.join(HERE, name + ".nsi")],
                           check=True)
        return path

    @contextlib.contextmanager
    def file_held_open(self, path):
        """hold_file.exe keeps the file open, shared for reading only, while the block runs."""
        hold = r"C:\korvex-tests-hold"
        started, release = (os.path.join(self.prefix.unix_path(hold), n) for n in ("started", "release"))
        shutil.rmtree(self.prefix.unix_path(hold), ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.prefix.unix_path(hold), True)
        with tempfile.TemporaryFile() as out:
            holder = subprocess.Popen([WINE_RUN, "--prefix", self.prefix.path, self.helper("hold_file"),
                                       "/hold=" + hold, "/file=" + path], env=self.prefix.env,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            try:
                wait_until(lambda: os.path.exists(started) or holder.poll() is not None, "the file is held")
                self.assertIsNone(holder.poll(), output(out))
                yield
            finally:
                with open(release, "w"):
                    pass
                holder.wait(timeout=60)

    def test_a_file_that_cannot_be_deleted_stops_the_uninstall_with_code_3_and_keeps_the_way_back(self):
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        folder = self.default_folder
        # Not the program: the check for a running Korvex passes, the deletion does not.
        held = folder + r"\assets\app.ico"
        with self.file_held_open(held):
            self.assertEqual(self.quiet_uninstall(), EXIT_RUNNING)
            self.assertTrue(os.path.exists(self.prefix.unix_path(held)))
            self.assertIsNotNone(self.entry())
            self.assertTrue(os.path.exists(self.shortcut))
            self.assertTrue(os.path.exists(self.prefix.unix_path(folder + r"\uninstall.exe")))
        self.assertEqual(self.quiet_uninstall(), 0)
        self.assertIsNone(self.entry())
        self.assertFalse(os.path.exists(self.shortcut))
        wait_until(lambda: not os.path.exists(self.prefix.unix_path(folder)), "the install folder is gone")

    def test_korvex_started_after_the_uninstaller_opened_stops_the_uninstall_and_nothing_is_lost(self):
        self.runtime("install", "--user")
        self.assertEqual(self.install(), 0)
        folder = self.default_folder
        uninstaller = folder + r"\uninstall.exe"
        with tempfile.TemporaryFile() as out:
            # As from Settings: with its window, run in place.
            uninstall = subprocess.Popen([WINE_RUN, "--prefix", self.prefix.path, uninstaller, "_?=" + folder],
                                         env=self.prefix.env, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            try:
                self.assertEqual(self.press("Korvex Uninstall", 1, wait=True), 0)  # its confirm page is up
                with self.program_from_the_shortcut():
                    self.assertEqual(self.press("Korvex Uninstall", 1), 0)  # "Uninstall"
                    self.assertEqual(self.press("Korvex Uninstall", 2, "Close Korvex and try again."), 0)  # Cancel
                    self.assertEqual(uninstall.wait(timeout=120), EXIT_RUNNING)
                    self.assert_program_installed(folder)
                    self.assertIsNotNone(self.entry())
                    self.assertTrue(os.path.exists(self.shortcut))
            finally:
                if uninstall.poll() is None:  # a failed test: its window would hold the setup lock
                    self.prefix.run("taskkill", "/f", "/im", "uninstall.exe")
                    uninstall.wait(timeout=60)
        # Closed now: the same uninstall goes all the way.
        self.assertEqual(self.quiet_uninstall(), 0)
        self.assertIsNone(self.entry())
        self.assertFalse(os.path.exists(self.shortcut))
        wait_until(lambda: not os.path.exists(self.prefix.unix_path(folder)), "the install folder is gone")

    def test_a_build_given_a_certificate_signs_the_program_the_uninstaller_and_setup_but_not_the_loader(self):
        pfx, cert = signing.certificate(OPENSSL, os.path.join(self.root, "signing"))
        # Relative, as a release engineer may give it: from the build folder.
        setup, staged, output = build_setup(os.path.join(self.root, "signed"),
                                            KORVEX_SIGNING_PFX=os.path.relpath(pfx, BUILD),
                                            KORVEX_SIGNING_PASSWORD=signing.PASSWORD)
        self.assertNotIn("not signed", output)
        self.assertIn("signatures verified: ", output)
        self.assertEqual(self.build_output.count("not signed"), 1)
        self.assertEqual(self.install(setup), EXIT_NO_RUNTIME)
        folder = self.prefix.unix_path(self.default_folder)

        def verify(path):
            return subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", cert, "-in", path], capture_output=True,
                                  text=True)
        for path in (setup, os.path.join(folder, "korvexapp.exe"), os.path.join(folder, "uninstall.exe")):
            with self.subTest(os.path.basename(path)):
                result = verify(path)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("CN=" + signing.SUBJECT, result.stdout)
                self.assertIn("Message digest algorithm  : SHA256", result.stdout)
        for path in (self.setup, os.path.join(self.staged, "korvexapp.exe")):
            with self.subTest("unsigned " + os.path.basename(path)):
                self.assertNotEqual(verify(path).returncode, 0)

        loader = os.path.join(folder, "WebView2Loader.dll")
        with open(loader, "rb") as installed, open(os.path.join(SDK, webview2_sdk.LOADER), "rb") as sdk:
            self.assertEqual(installed.read(), sdk.read())
        report = verify(loader).stdout
        self.assertEqual(report.count("Signature Index:"), 1)
        self.assertIn("O=Microsoft Corporation/CN=Microsoft Corporation", report)
        self.assertNotIn(signing.SUBJECT, report)
        digests = [line.split(":", 1)[1].strip() for line in report.splitlines() if "message digest" in line]
        self.assertEqual(len(digests), 2)
        self.assertEqual(digests[0], digests[1])


    def test_a_signing_step_that_fails_fails_the_package_build_and_leaves_no_setup_program(self):
        pfx, _ = signing.certificate(OPENSSL, os.path.join(self.root, "signing"))
        # A signer that fails for its second file: within makensis, the setup
        # program after the uninstaller (korvexapp.exe goes through the build's own).
        signer = os.path.join(self.root, "signer-failing-once")
        with open(signer, "w") as f:
            f.write(f"""#!/bin/sh
if [ "$1" = sign ]; then
  n=$(($(cat "$0.count" 2>/dev/null || echo 0) + 1)); echo $n >"$0.count"
  [ $n -eq 2 ] && {{ echo "the timestamp server did not answer" >&2; exit 1; }}
fi
exec {OSSLSIGNCODE} "$@"
""")
        os.chmod(signer, 0o755)
        cases = {
            "the setup program": (("-D", f"CPACK_KORVEX_OSSLSIGNCODE={signer}"), pfx,
                                  "the timestamp server did not answer"),
            "a certificate path that names nothing": ((), "no-such-folder/test.pfx",
                                                      "KORVEX_SIGNING_PFX: no file at " +
                                                      os.path.join(BUILD, "no-such-folder/test.pfx")),
        }
        for name, (options, certificate, reason) in cases.items():
            with self.subTest(name):
                with contextlib.suppress(FileNotFoundError):
                    os.remove(signer + ".count")
                folder = os.path.join(self.root, "signing-fails-" + name.replace(" ", "-"))
                run = run_cpack(folder, *options, KORVEX_SIGNING_PFX=certificate,
                                KORVEX_SIGNING_PASSWORD=signing.PASSWORD)
                self.assertNotEqual(run.returncode, 0, run.stdout)
                # CMake wraps its messages' lines.
                self.assertIn(reason, " ".join((run.stdout + run.stderr).split()))
                self.assertNotIn(f"{SETUP} generated", run.stdout)
                made = [os.path.relpath(os.path.join(d, n), folder) for d, _, names in os.walk(folder) for n in names]
                self.assertNotIn(SETUP, [os.path.basename(n) for n in made], made)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[8:], verbosity=2)  # after the paths: unittest's own options
