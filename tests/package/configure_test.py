#!/usr/bin/env python3
"""The project as others configure and package it, each time in a build
folder of its own: from an SDK copy whose loader is not Microsoft's, and from
source and build folders whose names hold a space and a non-ASCII letter.

  configure_test.py CMAKE SOURCE_DIR SDK_DIR OPENSSL OSSLSIGNCODE MAKENSIS|"" WIXL|"" [BUILD_JOBS]
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
import webview2_sdk  # noqa: E402
import signing  # noqa: E402

CMAKE, SOURCE, SDK, OPENSSL, OSSLSIGNCODE, MAKENSIS, WIXL = sys.argv[1:8]
MAKENSIS = "" if MAKENSIS.endswith("NOTFOUND") else MAKENSIS
WIXL = "" if WIXL.endswith("NOTFOUND") else WIXL
JOBS = sys.argv[8] if len(sys.argv) > 8 else "2"
# A space, and letters outside ASCII, in both folder names.
ODD_NAME = "Korvex Qué ø"


def configure(source, build, sdk, **environment):
    """The win64 configuration, with only the program's tests off: the build stays small."""
    return subprocess.run(
        [CMAKE, "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=MinSizeRel",
         "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "mingw-w64-x86_64.cmake"),
         "-DKORVEX_WEBVIEW2_SDK_DIR=" + sdk, "-DKORVEX_WEB_HOST=korvex.example", "-DKORVEX_TESTS=OFF"],
        capture_output=True, text=True, env=dict(os.environ, **environment))


def words(text):
    """CMake wraps the lines of its messages: compare their words."""
    return " ".join(text.split())


class Configure(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="korvex-configure-")
        self.addCleanup(scratch.cleanup)
        self.root = scratch.name

    def test_an_sdk_whose_loader_is_not_microsofts_stops_configuring_and_names_the_file(self):
        sdk = os.path.join(self.root, "sdk")
        shutil.copytree(SDK, sdk)
        loader = os.path.join(sdk, webview2_sdk.LOADER)
        with open(loader, "rb") as f:
            data = bytearray(f.read())
        # 64 bytes in the middle of the code: the version resource still reads 1.0.3296.44.
        middle = len(data) // 2
        data[middle:middle + 64] = bytes(b ^ 0xFF for b in data[middle:middle + 64])
        with open(loader, "wb") as f:
            f.write(data)
        self.assertEqual(webview2_sdk.pe_file_version(bytes(data))[0], webview2_sdk.VERSION)

        run = configure(SOURCE, os.path.join(self.root, "build"), sdk)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn(f"{loader} is not Microsoft's {webview2_sdk.VERSION} loader: its SHA-256 is "
                      f"{hashlib.sha256(data).hexdigest()}, Microsoft's is {webview2_sdk.LOADER_SHA256}",
                      words(run.stderr))
        self.assertNotIn("Generating done", run.stdout)

    def test_the_package_target_and_install_work_from_folders_with_a_space_and_non_ascii_letters(self):
        source = os.path.join(self.root, ODD_NAME + " source")
        build = os.path.join(self.root, ODD_NAME + " build")
        shutil.copytree(SOURCE, source, ignore=lambda folder, names: [
            n for n in names if folder == SOURCE and n in ("build", ".git")])
        # Signing too: its commands carry the paths through cpack and makensis.
        pfx, cert = signing.certificate(OPENSSL, os.path.join(self.root, ODD_NAME + " keys"))
        signed = {"KORVEX_SIGNING_PFX": pfx, "KORVEX_SIGNING_PASSWORD": signing.PASSWORD}

        run = configure(source, build, SDK)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        run = subprocess.run([CMAKE, "--build", build, "--target", "package", "-j", JOBS], capture_output=True,
                             text=True, env=dict(os.environ, **signed))
        self.assertEqual(run.returncode, 0, run.stdout[-4000:] + run.stderr)
        [zip_name] = [n for n in os.listdir(build) if n.endswith("-win64.zip")]
        with zipfile.ZipFile(os.path.join(build, zip_name)) as archive:
            self.assertIn(zip_name[:-4] + "/korvexapp.exe", archive.namelist())
        expected = 1 + bool(MAKENSIS) + bool(WIXL)
        self.assertEqual(words(run.stdout).count("signatures verified: "), expected, run.stdout)
        if MAKENSIS:
            self.assertTrue(os.path.isfile(os.path.join(build, zip_name[:-4] + "-setup.exe")))
        if WIXL:
            self.assertTrue(os.path.isfile(os.path.join(build, zip_name[:-4] + ".msi")))

        installed = os.path.join(self.root, ODD_NAME + " installed")
        run = subprocess.run([CMAKE, "--install", build, "--prefix", installed], capture_output=True, text=True,
                             env=dict(os.environ, **signed))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(sorted(os.listdir(installed)),
                         ["WebView2Loader-LICENSE.txt", "WebView2Loader.dll", "assets", "korvexapp.exe"])
        verify = subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", cert, "-in",
                                 os.path.join(installed, "korvexapp.exe")], capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
