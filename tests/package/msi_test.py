#!/usr/bin/env python3
"""The per-machine MSI as an administrator deploys it: built with cpack into a
scratch folder (other versions with cmake/msi.cmake, as the package build
runs it), read with msiinfo, and installed, upgraded and removed silently by
Wine's own msiexec in a Wine prefix of this run's own.

  msi_test.py CPACK CPACK_CONFIG WINE_RUN CMAKE MSIINFO OPENSSL OSSLSIGNCODE
"""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lnk  # noqa: E402
import signing  # noqa: E402
from wine_prefix import Prefix, output, run_to_files, tree  # noqa: E402

CPACK, CONFIG, WINE_RUN, CMAKE, MSIINFO, OPENSSL, OSSLSIGNCODE = sys.argv[1:8]
SOURCE_CMAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake")
PROBE = os.path.join(os.path.dirname(os.path.abspath(CONFIG)), "korvex-probe.exe")
STANDIN_FOLDER = os.path.join(os.path.dirname(os.path.abspath(CONFIG)), "standin-runtime")
RUNTIME_POLICIES = r"HKLM\SOFTWARE\Policies\Microsoft\Edge\WebView2"
STANDIN_RUNTIME = os.path.join(os.path.dirname(os.path.abspath(WINE_RUN)), "standin-runtime")
with open(CONFIG) as config:
    CONFIG_TEXT = config.read()


def configured(name):
    return re.search(rf'set\({name} "([^"]*)"\)', CONFIG_TEXT).group(1)


VERSION = configured("CPACK_PACKAGE_VERSION")
PACKAGE = f"korvexapp-{VERSION}-win64"
MSI = PACKAGE + ".msi"
SETUP = PACKAGE + "-setup.exe"
UPGRADE_CODE = "{B10AD06E-C947-475E-AA14-13B159028A30}"
PRODUCT_CODES = uuid.UUID("BDF8E79D-B0F3-4E77-8E04-E5539F73A9DC")
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
USER_ENTRY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\korvexapp"
INSTALL_FOLDER = r"C:\Program Files\Korvex"
# Windows Installer's own codes.
SUCCESS, FATAL, UNKNOWN_PRODUCT = 0, 1603, 1605
# What Korvex itself passes the runtime, which the stand-in records as it gets it.
KORVEX_ARGUMENTS = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required"
GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "deploying.md")
FOUND_LINE = "Korvex: the Microsoft Edge WebView2 Runtime {} is installed."
NO_RUNTIME_LINE = ("Korvex: Korvex needs the Microsoft Edge WebView2 Runtime 137.0.3296.44 or newer, and none is "
                   "installed. Korvex is installed, but it cannot start until the runtime is deployed.")


def product_code(version):
    return "{" + str(uuid.uuid5(PRODUCT_CODES, "korvexapp " + version)).upper() + "}"


def packed(code):
    """A product code as Windows Installer's registration writes it in its key names."""
    hex_digits = code.strip("{}").replace("-", "")
    swapped = "".join(hex_digits[i + 1] + hex_digits[i] for i in range(16, 32, 2))
    return hex_digits[7::-1] + hex_digits[11:7:-1] + hex_digits[15:11:-1] + swapped


def run_cpack(folder, *options, **environment):
    env = {k: v for k, v in os.environ.items()
           if k not in ("KORVEX_SIGNING_PFX", "KORVEX_SIGNING_PASSWORD", "KORVEX_SIGNING_TIMESTAMP_URL")}
    env.update(environment)
    return subprocess.run([CPACK, "-G", "External", "--config", CONFIG, "-B", folder, *options], env=env,
                          capture_output=True, text=True)


def table(msi, name):
    """The rows of one of the MSI's tables, each a dict by column name."""
    lines = subprocess.run([MSIINFO, "export", msi, name], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


class Msi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="korvex-msi-")
        cls.root = cls.scratch.name
        folder = os.path.join(cls.root, "plain")
        run = run_cpack(folder)
        if run.returncode != 0:
            raise AssertionError(f"cpack failed:\n{run.stdout}{run.stderr}")
        cls.msi = os.path.join(folder, MSI)
        cls.setup = os.path.join(folder, SETUP)
        cls.staged = os.path.join(folder, "_CPack_Packages", "win64", "External", PACKAGE)
        cls.package = tree(cls.staged)
        cls.prefix = Prefix(cls.root, WINE_RUN)
        cls.menu = cls.prefix.echo("%APPDATA%") + r"\Microsoft\Windows\Start Menu\Programs"

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        cls.scratch.cleanup()

    def setUp(self):
        # What the last test left: both installs, their entries and shortcut.
        for key in self.our_entries():
            self.msiexec("/x", key.rsplit("\\", 1)[1])
        self.prefix.registry.delete_key(USER_ENTRY)
        for folder in (INSTALL_FOLDER, self.prefix.local_app_data + r"\Programs\Korvex"):
            shutil.rmtree(self.prefix.unix_path(folder), ignore_errors=True)
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.prefix.unix_path(self.menu + r"\Korvex.lnk"))

    def msiexec(self, *options):
        """msiexec as a deployment tool runs it, with a verbose log; (exit code, log text)."""
        log_path = r"C:\korvex-msi.log"
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.prefix.unix_path(log_path))
        words = " ".join(f'"{o}"' if " " in o else o for o in options)
        code = self.prefix.run_line(f"msiexec {words} /qn /l*v {log_path}").returncode
        with open(self.prefix.unix_path(log_path), "rb") as f:
            data = f.read()
        # Windows writes the log in UTF-16, Wine in the ANSI code page.
        return code, data.decode("utf-16" if data[:2] == b"\xff\xfe" else "latin-1")

    def install(self, msi=None):
        return self.msiexec("/i", self.prefix.windows_path(msi or self.msi))

    def our_entries(self):
        """The per-machine entries in Settings' list of apps named Korvex: {key: values}."""
        entries = {}
        for key in self.prefix.subkeys(UNINSTALL):
            values = self.prefix.query(key) or {}
            if values.get("DisplayName", ("", ""))[1] == "Korvex":
                entries[key] = values
        return entries

    def build_msi(self, name, version, change=None):
        """An MSI of another version, from a copy of the staged files that change(folder) may alter."""
        folder = os.path.join(self.root, name)
        staging = os.path.join(folder, PACKAGE)
        shutil.copytree(self.staged, staging)
        if change:
            change(staging)
        msi = os.path.join(folder, f"korvexapp-{version}-win64.msi")
        subprocess.run([CMAKE, "-DSTAGING=" + staging, "-DVERSION=" + version, "-DOUTPUT=" + msi,
                        "-DWORK=" + os.path.join(folder, "msi"), "-DWIXL=" + configured("CPACK_KORVEX_WIXL"),
                        "-DWXS=" + os.path.join(SOURCE_CMAKE, "korvexapp.wxs"),
                        "-DRUNTIME_CHECK=" + configured("CPACK_KORVEX_MSI_RUNTIME_CHECK"),
                        "-DRUNTIME_MINIMUM=" + configured("CPACK_KORVEX_RUNTIME_MINIMUM"),
                        "-DSIGN_SCRIPT=" + os.path.join(SOURCE_CMAKE, "sign.cmake"),
                        "-P", os.path.join(SOURCE_CMAKE, "msi.cmake")], check=True, capture_output=True)
        return msi

    def assert_installed(self, package=None):
        self.assertEqual(self.installed(), package or self.package)

    def installed(self):
        return tree(self.prefix.unix_path(INSTALL_FOLDER))

    def test_the_tables_hold_one_product_for_every_user_that_upgrades_in_one_step(self):
        properties = {row["Property"]: row["Value"] for row in table(self.msi, "Property")}
        self.assertEqual({name: properties.get(name) for name in (
            "ProductName", "Manufacturer", "ProductVersion", "ProductCode", "UpgradeCode", "ALLUSERS",
            "ARPPRODUCTICON", "ARPNOMODIFY", "ARPNOREPAIR", "ARPSIZE")}, {
            "ProductName": "Korvex", "Manufacturer": "Korvex", "ProductVersion": VERSION,
            "ProductCode": product_code(VERSION), "UpgradeCode": UPGRADE_CODE, "ALLUSERS": "1",
            "ARPPRODUCTICON": "korvexapp.ico", "ARPNOMODIFY": "1", "ARPNOREPAIR": "1",
            "ARPSIZE": str((sum(map(len, self.package.values())) + 1023) // 1024)})
        summary = subprocess.run([MSIINFO, "suminfo", self.msi], capture_output=True, text=True, check=True).stdout
        self.assertIn("Template: x64;1033", summary)

        # Older versions are found to be removed, a newer one to refuse this one;
        # the removal comes before anything is installed.
        self.assertEqual(sorted((r["VersionMin"], r["VersionMax"], r["Attributes"], r["ActionProperty"])
                                for r in table(self.msi, "Upgrade") if r["UpgradeCode"] == UPGRADE_CODE), [
            ("", VERSION, "1", "WIX_UPGRADE_DETECTED"), (VERSION, "", "2", "WIX_DOWNGRADE_DETECTED")])
        self.assertEqual([r["Condition"] for r in table(self.msi, "LaunchCondition")], ["NOT WIX_DOWNGRADE_DETECTED"])
        sequence = {r["Action"]: int(r["Sequence"]) for r in table(self.msi, "InstallExecuteSequence")}
        self.assertLess(sequence["InstallValidate"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallInitialize"])
        self.assertLess(sequence["CostFinalize"], sequence["CheckRuntime"])

        # The zip's files, 64-bit, in Program Files\Korvex.
        directories = {r["Directory"]: r for r in table(self.msi, "Directory")}
        self.assertEqual((directories["INSTALLDIR"]["Directory_Parent"], directories["INSTALLDIR"]["DefaultDir"]),
                         ("ProgramFiles64Folder", "Korvex"))
        files = table(self.msi, "File")
        components = {r["Component"]: r for r in table(self.msi, "Component")}

        def path(directory):
            name = directories[directory]["DefaultDir"]
            return "" if directory == "INSTALLDIR" else path(directories[directory]["Directory_Parent"]) + name + "\\"
        self.assertEqual(sorted(path(components[f["Component_"]]["Directory_"]) + f["FileName"] for f in files),
                         sorted(self.package))
        for component in components.values():
            self.assertEqual(int(component["Attributes"]) & 256, 256, component)  # msidbComponentAttributes64bit
        [shortcut] = table(self.msi, "Shortcut")
        self.assertEqual({k: shortcut[k] for k in ("Directory_", "Name", "Target", "WkDir", "Icon_", "IconIndex")}, {
            "Directory_": "ProgramMenuFolder", "Name": "Korvex", "Target": "[#File_korvexapp_exe]",
            "WkDir": "INSTALLDIR", "Icon_": "korvexapp.ico", "IconIndex": "0"})
        self.assertEqual([(r["Action"], r["Source"], r["Target"]) for r in table(self.msi, "CustomAction")
                          if r["Action"] == "CheckRuntime"], [("CheckRuntime", "RuntimeCheck", "KorvexCheckRuntime")])

        # A ProductCode of its own for each version, the same one for the same version.
        other = self.build_msi("tables-other", "0.9.0")
        again = self.build_msi("tables-again", VERSION)
        codes = {msi: {r["Property"]: r["Value"] for r in table(msi, "Property")} for msi in (other, again)}
        self.assertEqual(codes[other]["ProductCode"], product_code("0.9.0"))
        self.assertNotEqual(codes[other]["ProductCode"], properties["ProductCode"])
        self.assertEqual(codes[again]["ProductCode"], properties["ProductCode"])
        self.assertEqual({codes[other]["UpgradeCode"], codes[again]["UpgradeCode"]}, {UPGRADE_CODE})

    def test_a_silent_install_puts_the_files_the_shortcut_and_the_entry_in_place_for_every_user(self):
        code, log = self.install()
        self.assertEqual(code, SUCCESS)
        self.assert_installed()
        self.assertIn(NO_RUNTIME_LINE, log)
        [(key, entry)] = self.our_entries().items()
        self.assertEqual(key, UNINSTALL + "\\" + product_code(VERSION))
        self.assertEqual({k: entry[k][1] for k in ("DisplayName", "DisplayVersion", "Publisher", "InstallLocation",
                                                    "Size", "WindowsInstaller")}, {
            "DisplayName": "Korvex", "DisplayVersion": VERSION, "Publisher": "Korvex",
            "InstallLocation": INSTALL_FOLDER + "\\", "Size": str((sum(map(len, self.package.values())) + 1023) // 1024),
            "WindowsInstaller": "0x1"})
        self.assertEqual((entry["NoModify"][1], entry["NoRepair"][1]), ("0x1", "0x1"))
        # Settings' icon for a Windows Installer product (Wine writes no DisplayIcon).
        icon = self.product_icon()
        self.assertEqual(entry.get("DisplayIcon", ("", icon))[1], icon)
        with open(self.prefix.unix_path(icon), "rb") as f:
            self.assertEqual(f.read(), self.package[r"assets\app.ico"])
        # Wine's msiexec puts a per-machine shortcut in the user's Start menu,
        # Windows in the one for all users; the table says ProgramMenuFolder (above).
        shortcut = lnk.read(self.prefix.unix_path(self.menu + r"\Korvex.lnk"))
        self.assertEqual(shortcut["target"].lower(), (INSTALL_FOLDER + r"\korvexapp.exe").lower())
        self.assertEqual(shortcut["working_dir"].rstrip("\\").lower(), INSTALL_FOLDER.lower())
        self.assertEqual(shortcut["icon"].lower(), icon.lower())

    def product_icon(self):
        registration = r"HKLM\Software\Classes\Installer\Products" + "\\" + packed(product_code(VERSION))
        return self.prefix.query(registration)["ProductIcon"][1]

    def test_the_log_says_whether_the_runtime_korvex_needs_is_there(self):
        self.addCleanup(self.standin_runtime, "remove")
        for scope in ((), ("--user",)):
            with self.subTest(scope or "machine"):
                self.standin_runtime("install", *scope)
                code, log = self.install()
                self.assertEqual(code, SUCCESS)
                self.assertIn(FOUND_LINE.format("137.0.3296.44"), log)
                self.assertNotIn(NO_RUNTIME_LINE, log)
                self.assertEqual(self.msiexec("/x", product_code(VERSION))[0], SUCCESS)
                self.standin_runtime("remove")
        # Compared part by part, as versions: 100 is more than 44, 136.9 less than 137.
        old = ("Korvex: Korvex needs the Microsoft Edge WebView2 Runtime 137.0.3296.44 or newer, and this computer has "
               "136.9.9999.99. Korvex is installed, but it cannot start until the runtime is deployed.")
        for version, line in (("137.0.3296.100", FOUND_LINE.format("137.0.3296.100")), ("136.9.9999.99", old),
                              ("0.0.0.0", NO_RUNTIME_LINE)):
            with self.subTest(version):
                self.prefix.registry.set(r"HKCU\Software\Microsoft\EdgeUpdate\Clients"
                                         r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "pv", version)
                code, log = self.install()
                self.assertEqual(code, SUCCESS)
                self.assertIn(line, log)
                self.assertEqual(FOUND_LINE.format(version) in log, line.startswith("Korvex: the "))
                self.assertEqual(self.msiexec("/x", product_code(VERSION))[0], SUCCESS)
                self.standin_runtime("remove")

    def standin_runtime(self, *action):
        run_to_files([STANDIN_RUNTIME, "--prefix", self.prefix.path, *action], env=self.prefix.env, check=True)

    def run_installed_program(self, **environment):
        """Starts the installed program as its shortcut does, with these
        environment variables, waits for its page and closes it, which must
        end it with 0; its standard error."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            program = subprocess.Popen([WINE_RUN, "--prefix", self.prefix.path, INSTALL_FOLDER + r"\korvexapp.exe"],
                                       cwd=self.prefix.unix_path(INSTALL_FOLDER), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, env=dict(self.prefix.env, **environment))
            try:
                page = self.prefix.run(PROBE, "page", "30000")
                self.assertEqual(page.returncode, 0, page.stderr)
            finally:
                self.prefix.run(PROBE, "close")
                program.wait(timeout=60)
            errors, console = output(err), output(out)
        self.assertEqual(program.returncode, 0, console + errors[-2000:])
        return errors

    def test_the_runtime_s_policy_named_after_the_program_reaches_microsoft_s_loader(self):
        # No runtime installed: only the BrowserExecutableFolder policy for
        # korvexapp.exe names one, a fixed-version runtime's folder.
        self.assertEqual(self.install()[0], SUCCESS)
        self.prefix.registry.set(RUNTIME_POLICIES + r"\BrowserExecutableFolder", "korvexapp.exe",
                                 self.prefix.windows_path(STANDIN_FOLDER))
        self.addCleanup(self.prefix.registry.delete_key, RUNTIME_POLICIES)
        trace = os.path.join(self.root, "policy-trace.txt")
        self.run_installed_program(KORVEX_WEBVIEW2_STANDIN_TRACE=trace)
        with open(trace, encoding="utf-8", errors="replace") as f:
            calls = f.read().splitlines()
        self.assertTrue(calls[0].startswith("CreateWebViewEnvironmentWithOptionsInternal(TRUE, runtime kind 1, "), calls)
        # The loader hands on the program's own arguments as they are.
        self.assertIn(f'ICoreWebView2EnvironmentOptions.get_AdditionalBrowserArguments() -> "{KORVEX_ARGUMENTS}"', calls)

    def test_the_installed_program_asks_windows_to_reopen_it_after_an_update_restart(self):
        self.assertEqual(self.install()[0], SUCCESS)
        self.addCleanup(self.standin_runtime, "remove")
        self.standin_runtime("install")
        # Wine keeps no restart settings (its GetApplicationRestartSettings
        # answers E_NOTIMPL), so Wine's trace of the calls tells what the
        # program asked for, and when: the calls that show the window, then the registration.
        debug = r"HKCU\Software\Wine\Debug"
        self.prefix.registry.set(debug, "RelayInclude", "kernel32.RegisterApplicationRestart;user32.ShowWindow")
        self.addCleanup(self.prefix.registry.delete_value, debug, "RelayInclude")
        trace = self.run_installed_program(KORVEX_WINEDEBUG="+relay")
        calls = [line.split(":Call ", 1)[1] for line in trace.splitlines() if ":Call " in line]
        registrations = [i for i, call in enumerate(calls) if call.startswith("KERNEL32.RegisterApplicationRestart(")]
        self.assertEqual(len(registrations), 1, calls)
        # No command line; RESTART_NO_CRASH | RESTART_NO_HANG.
        self.assertTrue(calls[registrations[0]].startswith("KERNEL32.RegisterApplicationRestart(00000000,00000003)"))
        shown = [i for i, call in enumerate(calls)
                 if re.match(r"user32\.ShowWindow\([0-9a-f]+,0*[1-9a-f][0-9a-f]*\)", call, re.IGNORECASE)]
        self.assertTrue(shown and shown[0] < registrations[0], calls)

    def test_a_newer_msi_replaces_an_older_in_one_step_and_an_older_one_is_refused(self):
        def older_files(staging):
            with open(os.path.join(staging, "WebView2Loader-LICENSE.txt"), "wb") as f:
                f.write(b"old build")
            with open(os.path.join(staging, "only-in-the-old-version.txt"), "wb") as f:
                f.write(b"gone after the upgrade")
        older = self.build_msi("older", "0.0.9", older_files)
        self.assertEqual(self.install(older)[0], SUCCESS)
        self.assertIn("only-in-the-old-version.txt", self.installed())
        self.assertEqual(list(self.our_entries()), [UNINSTALL + "\\" + product_code("0.0.9")])

        self.assertEqual(self.install()[0], SUCCESS)
        self.assert_installed()
        self.assertEqual(list(self.our_entries()), [UNINSTALL + "\\" + product_code(VERSION)])
        # The same version again is the installed product: still one entry.
        self.assertEqual(self.install()[0], SUCCESS)
        self.assertEqual(list(self.our_entries()), [UNINSTALL + "\\" + product_code(VERSION)])

        code, _ = self.install(older)
        self.assertEqual(code, FATAL)
        self.assert_installed()
        self.assertEqual(list(self.our_entries()), [UNINSTALL + "\\" + product_code(VERSION)])

    def test_a_silent_uninstall_leaves_nothing_but_the_profile(self):
        self.assertEqual(self.install()[0], SUCCESS)
        marker = self.prefix.mark_profile(INSTALL_FOLDER)
        self.addCleanup(shutil.rmtree, os.path.dirname(marker), True)
        icon = self.prefix.unix_path(self.product_icon())

        self.assertEqual(self.msiexec("/x", self.prefix.windows_path(self.msi))[0], SUCCESS)
        self.assertFalse(os.path.exists(self.prefix.unix_path(INSTALL_FOLDER)))
        self.assertEqual(self.our_entries(), {})
        self.assertFalse(os.path.exists(self.prefix.unix_path(self.menu + r"\Korvex.lnk")))
        self.assertFalse(os.path.exists(icon))
        with open(marker) as f:
            self.assertEqual(f.read(), "the user's")
        # Once it is gone, removing it again is Windows Installer's "unknown product".
        self.assertEqual(self.msiexec("/x", product_code(VERSION))[0], UNKNOWN_PRODUCT)

    def test_the_per_user_and_the_per_machine_install_live_side_by_side(self):
        self.assertEqual(self.prefix.run(self.setup, "/S").returncode, 5)  # installed, no runtime
        user_folder = self.prefix.local_app_data + r"\Programs\Korvex"
        self.assertEqual(self.install()[0], SUCCESS)
        # Two programs, two entries, each its own folder; one profile, the user's.
        self.assert_installed()
        self.assertIn("korvexapp.exe", tree(self.prefix.unix_path(user_folder)))
        self.assertEqual(self.prefix.query(USER_ENTRY)["InstallLocation"][1], user_folder)
        self.assertEqual(list(self.our_entries()), [UNINSTALL + "\\" + product_code(VERSION)])
        self.assertEqual(self.prefix.profile_of(INSTALL_FOLDER), self.prefix.profile_of(user_folder))
        # Removing one leaves the other whole.
        self.assertEqual(self.msiexec("/x", product_code(VERSION))[0], SUCCESS)
        self.assertIn("korvexapp.exe", tree(self.prefix.unix_path(user_folder)))
        self.assertIsNotNone(self.prefix.query(USER_ENTRY))
        self.assertEqual(self.install()[0], SUCCESS)
        uninstall = self.prefix.run(user_folder + r"\uninstall.exe", "/S", "_?=" + user_folder)
        self.assertEqual(uninstall.returncode, 0)
        self.assertIsNone(self.prefix.query(USER_ENTRY))
        self.assert_installed()
        self.assertEqual(list(self.our_entries()), [UNINSTALL + "\\" + product_code(VERSION)])

    def test_the_administrators_guide_says_what_the_msi_does(self):
        with open(GUIDE, encoding="utf-8") as f:
            guide = f.read()
        for text in (f"`{RUNTIME_POLICIES}\\`", "`korvexapp.exe`", f"`{KORVEX_ARGUMENTS}`", f"`{UPGRADE_CODE}`", f"`{INSTALL_FOLDER}`", f"`{UNINSTALL}\\{{<ProductCode>}}`",
                     f"`{FOUND_LINE.format('<version>')}`", "\n```\n" + NO_RUNTIME_LINE + "\n```\n",
                     f"`{INSTALL_FOLDER}\\korvexapp.exe`"):
            self.assertIn(text, guide)
        [refusal] = [r["Description"] for r in table(self.msi, "LaunchCondition")]
        self.assertIn(f'"{refusal}"', " ".join(guide.split()))
        exit_codes = guide.split("**Exit codes.** Windows Installer's own", 1)[1].split("\n\n", 2)[1]
        rows = {int(line.split("|")[1]): line for line in exit_codes.splitlines()[2:]}
        self.assertEqual(sorted(rows), [SUCCESS, 1602, FATAL, UNKNOWN_PRODUCT, 1618, 3010])
        self.assertIn("an older version over a newer one", rows[FATAL])
        self.assertIn("with or without a runtime", rows[SUCCESS])

    def test_a_build_given_a_certificate_signs_the_msi_and_its_runtime_check(self):
        pfx, cert = signing.certificate(OPENSSL, os.path.join(self.root, "signing"))
        folder = os.path.join(self.root, "signed")
        run = run_cpack(folder, KORVEX_SIGNING_PFX=pfx, KORVEX_SIGNING_PASSWORD=signing.PASSWORD)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        msi = os.path.join(folder, MSI)
        self.assertRegex(run.stdout, rf"signatures verified: .*/{re.escape(MSI)}\n")
        check = os.path.join(self.root, "runtime_check.dll")
        with open(check, "wb") as f:
            f.write(subprocess.run([MSIINFO, "extract", msi, "Binary.RuntimeCheck"], capture_output=True,
                                   check=True).stdout)

        def verify(path):
            return subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", cert, "-in", path], capture_output=True,
                                  text=True)
        for path in (msi, check):
            with self.subTest(os.path.basename(path)):
                result = verify(path)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("CN=" + signing.SUBJECT, result.stdout)
        self.assertNotEqual(verify(self.msi).returncode, 0)
        # Signed, it installs as the unsigned one does.
        self.assertEqual(self.install(msi)[0], SUCCESS)
        self.assert_installed(tree(os.path.join(folder, "_CPack_Packages", "win64", "External", PACKAGE)))

    def test_a_signing_step_that_fails_leaves_no_msi(self):
        pfx, _ = signing.certificate(OPENSSL, os.path.join(self.root, "signing"))
        signer = os.path.join(self.root, "signer-failing-for-the-msi")
        with open(signer, "w") as f:
            f.write(f"""#!/bin/sh
case "$*" in *.msi.building*) [ "$1" = sign ] && {{ echo "the timestamp server did not answer" >&2; exit 1; }};; esac
exec {OSSLSIGNCODE} "$@"
""")
        os.chmod(signer, 0o755)
        folder = os.path.join(self.root, "signing-fails")
        run = run_cpack(folder, "-D", f"CPACK_KORVEX_OSSLSIGNCODE={signer}", KORVEX_SIGNING_PFX=pfx,
                        KORVEX_SIGNING_PASSWORD=signing.PASSWORD)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn("the timestamp server did not answer", run.stdout + run.stderr)
        made = [n for _, _, names in os.walk(folder) for n in names]
        self.assertFalse([n for n in made if ".msi" in n], made)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[8:], verbosity=2)  # after the paths: unittest's own options
