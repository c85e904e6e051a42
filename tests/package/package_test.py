#!/usr/bin/env python3
"""The package a user gets: builds it with cpack into a scratch folder, then
checks what is in it and what the program in it links to.

  package_test.py CPACK CPACK_CONFIG OBJDUMP SDK_DIR WINE_RUN E2E_TESTS
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
import uuid
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
import webview2_sdk  # noqa: E402

CPACK, CONFIG, OBJDUMP, SDK, WINE_RUN, E2E_TESTS = sys.argv[1:7]
with open(CONFIG) as config:
    VERSION = re.search(r'set\(CPACK_PACKAGE_VERSION "([^"]+)"\)', config.read()).group(1)
TOP = f"korvexapp-{VERSION}-win64/"
# Windows' known DLLs (the KnownDLLs key of Session Manager, as Windows 10
# and 11 ship it): the loader maps these from the system folder whatever lies
# beside the program. Any other DLL the exe imports is looked for in the
# program's folder first, before main can restrict the search, so a copy
# dropped beside it (a zip unpacked into Downloads) would run instead.
KNOWN_DLLS = {"advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
              "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
              "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
              "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
              "user32.dll", "wldap32.dll", "ws2_32.dll"}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        subprocess.run([CPACK, "-G", "ZIP", "--config", CONFIG, "-B", cls.scratch.name], check=True,
                       stdout=subprocess.DEVNULL)
        [name] = [n for n in os.listdir(cls.scratch.name) if n.endswith(".zip")]
        with zipfile.ZipFile(os.path.join(cls.scratch.name, name)) as archive:
            cls.files = {info.filename: archive.read(info) for info in archive.infolist() if not info.is_dir()}
        cls.exe = os.path.join(cls.scratch.name, "korvexapp.exe")
        with open(cls.exe, "wb") as out:
            out.write(cls.files[TOP + "korvexapp.exe"])

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_holds_the_program_the_sdks_loader_its_licence_and_the_icon(self):
        self.assertEqual(sorted(self.files), sorted(TOP + n for n in (
            "korvexapp.exe", "WebView2Loader.dll", "WebView2Loader-LICENSE.txt", "assets/app.ico")))
        with open(os.path.join(SDK, webview2_sdk.LICENSE), "rb") as licence:
            self.assertEqual(self.files[TOP + "WebView2Loader-LICENSE.txt"], licence.read())

    def test_the_loader_is_microsofts_of_the_pinned_version(self):
        loader = self.files[TOP + "WebView2Loader.dll"]
        self.assertEqual(webview2_sdk.pe_file_version(loader), (webview2_sdk.VERSION, 0x8664))
        # The very file: its version text alone would pass a patched copy.
        self.assertEqual(hashlib.sha256(loader).hexdigest(), webview2_sdk.LOADER_SHA256)

    def test_the_program_carries_the_projects_version(self):
        # Windows' four parts, from the version CPack names the package with.
        parts = (VERSION.split(".") + ["0"] * 4)[:4]
        program = self.files[TOP + "korvexapp.exe"]
        self.assertEqual(webview2_sdk.pe_file_version(program)[0], ".".join(parts))
        for name in ("FileVersion", "ProductVersion"):
            with self.subTest(name):
                self.assertRegex(program.decode("utf-16-le", "replace"), f"{name}\0+{re.escape(VERSION)}\0")

    def test_the_program_imports_only_known_dlls(self):
        dump = subprocess.run([OBJDUMP, "-p", self.exe], check=True, capture_output=True, text=True).stdout
        imports = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertIn("kernel32.dll", imports)  # else the dump was not read
        self.assertEqual(sorted(imports - KNOWN_DLLS), [],
                         "imported, so looked for beside the program before the system folder")

    def test_the_program_carries_the_sdks_interface_ids(self):
        with open(os.path.join(SDK, webview2_sdk.HEADER), encoding="utf-8", errors="replace") as header:
            declared = webview2_sdk.interfaces(header.read())
        program = self.files[TOP + "korvexapp.exe"]
        for name in ("ICoreWebView2Environment10", "ICoreWebView2_4", "ICoreWebView2Settings9",
                     "ICoreWebView2EnvironmentOptions8"):
            with self.subTest(name):
                self.assertIn(uuid.UUID(declared[name][0]).bytes_le, program)

    def test_the_unzipped_program_shows_the_page_and_ends_with_zero(self):
        # The end-to-end test program runs it, as it runs the build's own.
        unzipped = os.path.join(self.scratch.name, "unzipped")
        for name, data in self.files.items():
            path = os.path.join(unzipped, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(data)
        folder = "Z:" + os.path.join(unzipped, TOP).rstrip("/").replace("/", "\\")
        run = subprocess.run([WINE_RUN, E2E_TESTS, "--gtest_filter=Package.*"], capture_output=True, text=True,
                             env=dict(os.environ, KORVEX_TEST_PACKAGE_DIR=folder), stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ] 1 test.", run.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
