#!/usr/bin/env python3
"""The main window on the screens users have: korvexapp.exe under Wine on an
Xvfb screen of each size, in a Wine prefix of this test's own whose DPI
(`LogPixels`) is set for each case; korvex-probe reads the window from outside.

On a screen large enough, the client area is 1200 x 800 logical pixels scaled
by the DPI, exactly. The window carries the icon of assets/app.ico, its
largest image, as the X window manager is offered it (`_NET_WM_ICON`, read with
xprop), or Wine's own when the file is not there. On a screen too small for that and the frame, each side
is as large as the work area allows and the window lies inside it. Either way
the browser fills the client area.

  screen_test.py WINE_RUN BUILD_DIR SOURCE_DIR

Wine reads the DPI when a program starts, so one prefix serves every DPI; the
screen size is the display's, so each screen gets an Xvfb and a wineserver.
"""
import math
import os
import re
import select
import subprocess
import sys
import tempfile
import unittest

WINE_RUN, BUILD, SOURCE = (os.path.abspath(arg) for arg in sys.argv[1:4])
APP = os.path.join(BUILD, "korvexapp.exe")
PROBE = os.path.join(BUILD, "korvex-probe.exe")
STANDIN_RUNTIME = os.path.join(BUILD, "standin-runtime")
PREFIX = os.path.join(BUILD, "screen-prefix")
LIMIT_S = 60  # a run that hangs fails instead of holding the suite
sys.path.insert(0, os.path.join(SOURCE, "tools", "lib"))
import wine_registry  # noqa: E402

# (screen width, height): the DPIs tried on it.
SMALL_SCREENS = {(1366, 768): [96], (1920, 1080): [144]}
LARGE_SCREEN = (2600, 1700)
EXACT_CLIENT_SIZES = {96: (1200, 800), 110: (1375, 917), 120: (1500, 1000), 144: (1800, 1200),
                      192: (2400, 1600)}

ICON = re.compile(r"Icon \((\d+) x (\d+)\)")
INFO = re.compile(r"client=(\d+)x(\d+) outer=(-?\d+),(-?\d+),(-?\d+),(-?\d+) work=(-?\d+),(-?\d+),(-?\d+),(-?\d+)")


def run_to_files(command, env, timeout=LIMIT_S):
    """subprocess.run with the output in files: a Wine service a program starts
    may hold a pipe open long after the program has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                              timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


class Screen:
    """An Xvfb screen of one size, with this prefix's wineserver on it."""

    def __init__(self, width, height):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        with os.fdopen(read) as display:
            ready = select.select([display], [], [], LIMIT_S)[0]
            number = display.readline().strip() if ready else ""
        if not number:
            self.xvfb.kill()
            code = self.xvfb.wait()
            raise AssertionError(f"Xvfb for {width}x{height} gave no display number within {LIMIT_S} s "
                                 f"(it ended with {code})")
        self.env = dict(os.environ, DISPLAY=":" + number, WINEPREFIX=PREFIX)
        for name in ("WEBVIEW2_USER_DATA_FOLDER", "WEBVIEW2_DLL_PATH", "WEBVIEW2_DLL_ARCH",
                     "KORVEX_WEBVIEW2_STANDIN_FAIL", "KORVEX_WEBVIEW2_STANDIN_DELAY"):
            self.env.pop(name, None)
        code, out, err = self.wine("cmd", "/c", "exit", "0")  # makes the prefix, the first time
        assert code == 0, f"the prefix could not be made ({code}): {out}{err}"
        self.registry = wine_registry.WineRegistry(PREFIX, self.env, WINE_RUN)
        # A server of this screen's own: Wine's desktop keeps the display it started on.
        self.stop_server()
        self.server("-p")

    def server(self, option):
        subprocess.run(["wineserver", option], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=LIMIT_S)

    def stop_server(self):
        self.server("-k")
        self.server("-w")

    def close(self):
        self.stop_server()
        self.xvfb.kill()
        self.xvfb.wait()

    def wine(self, *args, env=None):
        return run_to_files([WINE_RUN, "--prefix", PREFIX, *args], env or self.env)

    def icons(self):
        """The sizes of the icons the window manager is offered for the window, in order."""
        done = subprocess.run(["xprop", "-display", self.env["DISPLAY"], "-name", "Korvex", "-notype",
                               "-len", "10000000", "_NET_WM_ICON"], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=LIMIT_S)
        assert done.returncode == 0, f"xprop failed ({done.returncode}): {done.stderr}"
        return [(int(w), int(h)) for w, h in ICON.findall(done.stdout)]

    def window_at(self, dpi, cwd=SOURCE):
        """The program's window at this DPI once the page fills it: the probe's
        numbers, whether the page filled it and its icons; the program is closed
        again. The program reads assets/app.ico below `cwd`."""
        self.registry.set(r"HKCU\Control Panel\Desktop", "LogPixels", dpi, "REG_DWORD")
        code, runtime, err = self.wine("winepath", "-w", STANDIN_RUNTIME)
        assert code == 0, f"winepath failed ({code}): {err}"
        env = dict(self.env, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=runtime.strip())
        with tempfile.TemporaryFile() as out:
            app = subprocess.Popen([WINE_RUN, "--prefix", PREFIX, APP], cwd=cwd, env=env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            try:
                page_code, _, page_err = self.wine(PROBE, "page", str(LIMIT_S * 1000))
                code, info, err = self.wine(PROBE, "info")
                icons = self.icons()
                self.wine(PROBE, "close")
                exit_code = app.wait(timeout=LIMIT_S)
            finally:
                if app.poll() is None:
                    app.kill()
                    app.wait()
            out.seek(0)
            output = out.read().decode("utf-8", "replace")
        found = INFO.search(info)
        assert code == 0 and found, f"no window: {info}{err}{output}"
        assert exit_code == 0, f"exit code {exit_code}: {output}"
        numbers = [int(n) for n in found.groups()]
        # Not filled: what the probe saw instead, for the test to fail on.
        return {"client": tuple(numbers[0:2]), "outer": tuple(numbers[2:6]), "work": tuple(numbers[6:10]),
                "filled": page_code == 0, "page": page_err.strip(), "icons": icons}


def scaled(length, dpi):
    return int(math.floor(length * dpi / 96 + 0.5))  # halves away from zero


class ScreenSizes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.windows = {}
        screens = dict(SMALL_SCREENS)
        screens[LARGE_SCREEN] = list(EXACT_CLIENT_SIZES)
        for (width, height), dpis in screens.items():
            screen = Screen(width, height)
            try:
                for dpi in dpis:
                    cls.windows[(width, height, dpi)] = screen.window_at(dpi)
                if (width, height) == LARGE_SCREEN:
                    with tempfile.TemporaryDirectory() as no_assets:
                        cls.without_icon_file = screen.window_at(96, cwd=no_assets)
            finally:
                screen.close()
        for key, window in cls.windows.items():
            print(f"{key[0]}x{key[1]} at {key[2]} DPI: {window}")

    def test_on_a_large_screen_the_client_area_is_the_logical_size_scaled_by_the_dpi(self):
        for dpi, size in EXACT_CLIENT_SIZES.items():
            with self.subTest(dpi=dpi):
                window = self.windows[(*LARGE_SCREEN, dpi)]
                self.assertEqual(window["client"], size)
                self.assertTrue(window["filled"], window["page"])

    def test_the_window_carries_the_largest_image_of_the_icon_file_or_wines_own_without_it(self):
        for key, window in self.windows.items():
            with self.subTest(screen=key):
                self.assertEqual(window["icons"], [(256, 256)])
        self.assertNotIn((256, 256), self.without_icon_file["icons"])
        self.assertNotEqual(self.without_icon_file["icons"], [], "the icon's absence is not what the check saw")

    def test_on_a_small_screen_the_window_is_as_large_as_the_work_area_allows_and_inside_it(self):
        for (width, height), dpis in SMALL_SCREENS.items():
            for dpi in dpis:
                with self.subTest(screen=f"{width}x{height}", dpi=dpi):
                    window = self.windows[(width, height, dpi)]
                    left, top, right, bottom = window["outer"]
                    work_left, work_top, work_right, work_bottom = window["work"]
                    self.assertGreaterEqual(left, work_left)
                    self.assertGreaterEqual(top, work_top)
                    self.assertLessEqual(right, work_right)
                    self.assertLessEqual(bottom, work_bottom)
                    # The frame takes what it takes; the client area gets the rest, up to its own size.
                    frame = (right - left - window["client"][0], bottom - top - window["client"][1])
                    wanted = (scaled(1200, dpi), scaled(800, dpi))
                    fits = (work_right - work_left - frame[0], work_bottom - work_top - frame[1])
                    self.assertLess(fits[1], wanted[1], "the case needs a screen too low for the window")
                    self.assertEqual(window["client"], (min(wanted[0], fits[0]), min(wanted[1], fits[1])))
                    self.assertTrue(window["filled"], window["page"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
