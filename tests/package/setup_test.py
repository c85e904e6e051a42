#!/usr/bin/env python3
"""The setup program as a user runs it: built with cpack into a scratch folder,
then run silently under Wine in a Wine prefix of this run's own. Other tests
share the build's prefix and would see, or disturb, the per-user install,
shortcut and uninstall entry; a prefix takes seconds to make, so one is made
for the whole run and every test starts by removing what the last one left.

  setup_test.py CPACK CPACK_CONFIG WINE_RUN SDK_DIR MAKENSIS OPENSSL OSSLSIGNCODE
"""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webview2_sdk  # noqa: E402
import lnk  # noqa: E402
import signing  # noqa: E402
from wine_prefix import Prefix, output, run_to_files, tree, wait_until  # noqa: E402

CPACK, CONFIG, WINE_RUN, SDK, MAKENSIS, OPENSSL, OSSLSIGNCODE = sys.argv[1:8]
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.dirname(os.path.abspath(CONFIG))
STANDIN_RUNTIME = os.path.join(os.path.dirname(os.path.abspath(WINE_RUN)), "standin-runtime")
PROBE = os.path.join(BUILD, "korvex-probe.exe")
# CMake's own tools sit side by side.
CMAKE = os.path.join(os.path.dirname(CPACK), "cmake")
CMAKE_SCRIPTS = os.path.join(HERE, "..", "..", "cmake")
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
FOLDER_OPTION_LINE = ("Korvex Setup did not take the folder on its command line. Write /D= last and without quotes, "
                      r"even when the folder has spaces: /D=C:\Program Files\Korvex")
LOCK = r"Korvex\korvexapp-setup.lock"  # in the user's local application data
GUIDE = os.path.join(HERE, "..", "..", "docs", "deploying.md")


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


class Setup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="korvex-setup-")
        cls.root = cls.scratch.name
        cls.setup, cls.staged, cls.build_output = build_setup(os.path.join(cls.root, "plain"))
        cls.package = tree(cls.staged)
        cls.prefix = Prefix(cls.root, WINE_RUN)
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

    def install_as_typed(self, folder):
        """Setup run silently with `/D=folder` exactly as a user types it at the end
        of a command line, trailing spaces and all: a batch file hands cmd's line
        to setup as it is, where Wine would quote an argument that ends in one."""
        def windows(path):
            return "Z:" + path.replace("/", "\\")
        batch = os.path.join(self.root, "install-as-typed.bat")
        with open(batch, "w", newline="\r\n") as f:
            f.write(f'@"{windows(self.setup)}" /S /D={folder}\n@exit /b %ERRORLEVEL%\n')
        return self.prefix.run("cmd", "/c", windows(batch)).returncode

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
        self.assertEqual(self.our_entries(), [UNINSTALL_KEY])

    def our_entries(self):
        """The per-user entries in Settings' list of apps named Korvex."""
        uninstall = UNINSTALL_KEY.rsplit("\\", 1)[0]
        return [key for key in self.prefix.subkeys(uninstall)
                if self.prefix.query(key).get("DisplayName", ("", ""))[1] == "Korvex"]

    def make_older(self, folder):
        """Makes the install in folder what an older version left: other bytes
        under two of its names, an older version in the entry. Returns its
        files and its entry."""
        for name in ("korvexapp.exe", "WebView2Loader-LICENSE.txt"):
            with open(self.prefix.unix_path(folder + "\\" + name), "wb") as f:
                f.write(b"old build")
        self.prefix.registry.set(UNINSTALL_KEY, "DisplayVersion", "0.0.9")
        return self.installed(folder), self.entry()

    def assert_install_unchanged(self, folder, files, entry):
        """The install in folder byte for byte (nothing set aside left, nothing
        new), still registered, and the shortcut still its own."""
        self.assertEqual(self.installed(folder), files)
        self.assertEqual(self.entry(), entry)
        self.assertEqual(lnk.read(self.shortcut)["target"].lower(), (folder + r"\korvexapp.exe").lower())

    def test_a_file_that_cannot_be_replaced_ends_an_upgrade_with_code_4_and_the_old_install_as_it_was(self):
        folder = self.default_folder
        # The loader is the file testers held; the uninstaller is set aside last, after all the others.
        for held in ("WebView2Loader.dll", "uninstall.exe"):
            with self.subTest(held):
                self.remove_install()
                self.assertEqual(self.install(), EXIT_NO_RUNTIME)
                files, entry = self.make_older(folder)
                with self.file_held_open(folder + "\\" + held):
                    self.assertEqual(self.install(), EXIT_FAILED)
                    self.assert_install_unchanged(folder, files, entry)
                # Released, the same upgrade goes through and leaves nothing set aside.
                self.assertEqual(self.install(), EXIT_NO_RUNTIME)
                self.assert_program_installed(folder)
                self.assertEqual(self.entry()["DisplayVersion"][1], VERSION)

    def test_a_file_that_cannot_be_written_once_the_old_ones_are_set_aside_puts_them_all_back(self):
        folder = self.default_folder
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        files, entry = self.make_older(folder)
        # A file where setup makes the icon's folder: the licence and the loader
        # are written anew before the icon fails.
        icons = self.prefix.unix_path(folder + r"\assets")
        shutil.rmtree(icons)
        with open(icons, "wb") as f:
            f.write(b"in the way")
        files = self.installed(folder)
        self.assertEqual(self.install(), EXIT_FAILED)
        self.assert_install_unchanged(folder, files, entry)

    def test_installing_into_another_folder_moves_the_install_and_leaves_one_entry(self):
        old, new = self.default_folder, self.custom_folder()
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        self.assertEqual(self.install(folder=new), EXIT_NO_RUNTIME)
        self.assert_program_installed(new)
        # The old folder is gone with its uninstaller, which would unregister the new install.
        self.assertFalse(os.path.exists(self.prefix.unix_path(old)))
        self.assertEqual(self.entry()["InstallLocation"][1], new)
        self.assertEqual(self.our_entries(), [UNINSTALL_KEY])
        self.assertEqual(lnk.read(self.shortcut)["target"].lower(), (new + r"\korvexapp.exe").lower())
        self.assertEqual(self.quiet_uninstall(), 0)
        self.assertIsNone(self.entry())
        wait_until(lambda: not os.path.exists(self.prefix.unix_path(new)), "the install folder is gone")

    def test_a_move_whose_old_files_cannot_be_removed_changes_nothing(self):
        old = self.default_folder
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        files, entry = self.make_older(old)
        with self.file_held_open(old + r"\WebView2Loader.dll"):
            self.assertEqual(self.install(folder=self.custom_folder()), EXIT_FAILED)
            self.assert_install_unchanged(old, files, entry)
            self.assertFalse(os.path.exists(self.prefix.unix_path(self.custom_folder())))

    def install_line(self, options="", **variables):
        """Setup run silently from a command line as typed in cmd, with these
        environment variables; its CompletedProcess."""
        return self.prefix.run_line(f'"{self.prefix.windows_path(self.setup)}" /S {options}', **variables)

    def test_a_folder_option_nsis_does_not_take_is_refused_with_code_4_and_how_to_write_it(self):
        for options in (r'"/D=C:\s\quoted\Korvex"', r"/D=C:\Korvex Custom /NCRC", r"/d=C:\Korvex Custom"):
            with self.subTest(options):
                run = self.install_line(options)
                self.assertEqual(run.returncode, EXIT_FAILED)
                self.assertIn(FOLDER_OPTION_LINE, run.stderr.splitlines())  # for a script, which has no window
                self.assertIsNone(self.entry())
                for folder in (self.default_folder, self.custom_folder(), r"C:\s"):
                    self.assertFalse(os.path.exists(self.prefix.unix_path(folder)), folder)
        self.assertEqual(self.install_line(r"/D=C:\Korvex Custom").returncode, EXIT_NO_RUNTIME)
        self.assert_program_installed(self.custom_folder())

    def test_the_administrators_guide_says_what_setup_does(self):
        with open(GUIDE, encoding="utf-8") as f:
            guide = f.read()
        self.assertIn("\n```\n" + FOLDER_OPTION_LINE + "\n```\n", guide)
        self.assertIn(f"`%LOCALAPPDATA%\\{LOCK}`", guide)
        self.assertIn(f"`{UNINSTALL_KEY}`", guide)
        # The silent uninstall as the entry's QuietUninstallString has it, for the default folder.
        self.assertIn(r'"%LOCALAPPDATA%\Programs\Korvex\uninstall.exe" /S _?=%LOCALAPPDATA%\Programs\Korvex', guide)
        table = guide.split("**Exit codes** (1 and 2 are NSIS's own):", 1)[1].split("\n\n", 2)[1]
        rows = {int(line.split("|")[1]): line for line in table.splitlines()[2:]}
        self.assertEqual(sorted(rows), [0, 1, EXIT_ABORTED, EXIT_RUNNING, EXIT_FAILED, EXIT_NO_RUNTIME, EXIT_BUSY])
        self.assertIn("`/D=` is not written as above", rows[EXIT_FAILED])
        self.assertIn("an earlier install stays as it was", rows[EXIT_FAILED])
        self.assertIn("no usable WebView2 Runtime", rows[EXIT_NO_RUNTIME])
        self.assertIn("another Korvex Setup or uninstall", rows[EXIT_BUSY])

    def test_anything_at_the_lock_s_name_is_removed_or_named_and_never_refuses_setup_for_good(self):
        lock = self.prefix.unix_path(self.prefix.local_app_data + "\\" + LOCK)
        old_lock = self.prefix.unix_path(self.prefix.echo("%TEMP%") + r"\korvexapp-setup.lock")

        def folder(path, holding=False):
            os.makedirs(path)
            if holding:
                with open(os.path.join(path, "something"), "w"):
                    pass

        def read_only_file(path):
            with open(path, "w"):
                pass
            os.chmod(path, 0o444)
        cases = {
            "an empty folder": (lambda: folder(lock), EXIT_NO_RUNTIME),
            "a read-only file": (lambda: read_only_file(lock), EXIT_NO_RUNTIME),
            "a folder with a file in it": (lambda: folder(lock, holding=True), EXIT_FAILED),
            "a folder at the temporary folder's old lock": (lambda: folder(old_lock), EXIT_NO_RUNTIME),
        }
        for name, (make, code) in cases.items():
            with self.subTest(name):
                self.remove_install()
                for path in (lock, old_lock):
                    if os.path.isdir(path):
                        shutil.rmtree(path)
                    elif os.path.exists(path):
                        os.chmod(path, 0o644)
                        os.remove(path)
                os.makedirs(os.path.dirname(lock), exist_ok=True)
                make()
                self.assertEqual(self.install(), code)
                if code == EXIT_FAILED:
                    self.assertTrue(os.path.isfile(os.path.join(lock, "something")))
                    self.assertIsNone(self.entry())
                    shutil.rmtree(lock)
                else:
                    self.assertTrue(os.path.isfile(lock))
                    self.assert_program_installed(self.default_folder)
                # Either way the next setup runs.
                self.assertEqual(self.install(), EXIT_NO_RUNTIME)

    def test_silent_uninstall_leaves_nothing_of_the_program_and_keeps_the_profile(self):
        self.assertEqual(self.install(), EXIT_NO_RUNTIME)
        folder = self.default_folder
        marker = self.prefix.mark_profile(folder)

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
        # No such drive, a file by the folder's name, a drive's root, a path from no drive.
        for folder in (r"Q:\Korvex", "Q:/Korvex", self.custom_folder(), self.custom_folder() + "\\",
                       self.custom_folder().replace("\\", "/"), "C:/", "Korvex"):
            with self.subTest(folder):
                self.assertEqual(self.install(folder=folder), EXIT_FAILED)
                self.assertIsNone(self.entry())
                self.assertFalse(os.path.exists(self.shortcut))
                self.assertFalse(os.path.exists(self.prefix.unix_path(self.default_folder)))

    def test_a_folder_written_in_any_form_windows_accepts_is_installed_into_and_uninstalled(self):
        folder = self.custom_folder()
        forward = folder.replace("\\", "/")
        # As users write it: Windows takes each for the same folder.
        for given in (folder + "\\", forward, forward + "/", folder + " ", folder + "\\ "):
            with self.subTest(repr(given)):
                self.remove_install()
                self.assertIn(self.install_as_typed(given), (0, EXIT_NO_RUNTIME))
                self.assert_program_installed(folder)
                self.assertFalse(os.path.exists(self.prefix.unix_path(self.default_folder)))
                # The folder as Windows names it, wherever setup writes it down.
                entry = self.entry()
                self.assertEqual(entry["InstallLocation"][1], folder)
                self.assertEqual(entry["QuietUninstallString"][1], f'"{folder}\\uninstall.exe" /S _?={folder}')
                self.assertEqual(lnk.read(self.shortcut)["target"].lower(), (folder + r"\korvexapp.exe").lower())
                self.assertEqual(self.quiet_uninstall(), 0)
                self.assertIsNone(self.entry())
                wait_until(lambda: not os.path.exists(self.prefix.unix_path(folder)), "the install folder is gone")

    def test_a_second_setup_or_uninstall_while_setup_runs_refuses_and_changes_nothing(self):
        hold = r"C:\korvex-tests-hold"
        setup, package = self.bootstrapped_setup("held", HOLD=hold)
        started, release = (os.path.join(self.prefix.unix_path(hold), n) for n in ("started", "release"))
        self.addCleanup(shutil.rmtree, self.prefix.unix_path(hold), True)
        other_temp = r"C:\korvex-tests-other-temp"
        os.makedirs(self.prefix.unix_path(other_temp), exist_ok=True)
        self.addCleanup(shutil.rmtree, self.prefix.unix_path(other_temp), True)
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
                        # The lock does not follow TMP, which a second session may set otherwise.
                        self.assertEqual(self.install_line(TMP=other_temp, TEMP=other_temp).returncode, EXIT_BUSY)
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


    def test_the_check_of_the_finished_packages_passes_only_our_certificate_and_signs_nothing(self):
        ours, other, authority = signing.authority_and_two_signers(OPENSSL, os.path.join(self.root, "authority"))
        folder = os.path.join(self.root, "signature-check")
        os.makedirs(folder)

        def sign(path, pfx):
            subprocess.run([OSSLSIGNCODE, "sign", "-pkcs12", pfx, "-pass", signing.PASSWORD, "-h", "sha256",
                            "-in", path, "-out", path + ".signed"], check=True, capture_output=True)
            os.replace(path + ".signed", path)

        def packages(name, signer):
            """The setup program and a zip of korvexapp.exe, as cpack leaves them, signed by signer (or not)."""
            setup, program = (os.path.join(folder, name + suffix) for suffix in ("-setup.exe", "-korvexapp.exe"))
            shutil.copy(self.setup, setup)
            shutil.copy(os.path.join(self.staged, "korvexapp.exe"), program)
            if signer:
                for path in (setup, program):
                    sign(path, signer)
                    # A chain that holds: only the certificate it ends in can fail the check.
                    verified = subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", authority, "-in", path],
                                              capture_output=True, text=True)
                    self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
            archive = os.path.join(folder, name + ".zip")
            with zipfile.ZipFile(archive, "w") as z:
                z.write(program, PACKAGE + "/korvexapp.exe")
            return setup, archive

        def check(package):
            """The package build's last step, as CPack runs it, with our PFX given."""
            env = {k: v for k, v in os.environ.items() if not k.startswith("KORVEX_SIGNING_")}
            env.update(KORVEX_SIGNING_PFX=ours, KORVEX_SIGNING_PASSWORD=signing.PASSWORD)
            definitions = {"CPACK_PACKAGE_FILES": package, "CPACK_KORVEX_BUILD_DIR": BUILD,
                           "CPACK_KORVEX_OSSLSIGNCODE": OSSLSIGNCODE, "CPACK_KORVEX_OPENSSL": OPENSSL,
                           "CPACK_KORVEX_SIGN_SCRIPT": os.path.join(CMAKE_SCRIPTS, "sign.cmake")}
            return subprocess.run([CMAKE, *(f"-D{k}={v}" for k, v in definitions.items()), "-P",
                                   os.path.join(CMAKE_SCRIPTS, "check_signatures.cmake")],
                                  env=env, capture_output=True, text=True)

        for name, signer, passes in (("ours", ours, True), ("other", other, False), ("unsigned", None, False)):
            for package in packages(name, signer):
                with self.subTest(os.path.basename(package)):
                    with open(package, "rb") as f:
                        before = f.read()
                    result = check(package)
                    said = " ".join((result.stdout + result.stderr).split())  # CMake wraps its messages' lines
                    self.assertEqual(result.returncode == 0, passes, said)
                    self.assertIn(f"signatures verified: {package}" if passes else "does not verify", said)
                    with open(package, "rb") as f:
                        self.assertEqual(f.read(), before, "the check changed the package")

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
