"""The pictures in docs/pictures/ are what tools/pictures makes from the
program as it is built today: it is run into a folder of the test's own and
each picture is compared with the committed one, within a tolerance that lets
a font package's anti-aliasing move a little and nothing more."""

import os
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.abspath(sys.argv.pop(1))
COMMITTED = os.path.join(REPO, "docs", "pictures")
# At most this share of the pixels may differ, each by more than FUZZ of the colour range.
FUZZ = "20%"
DIFFERENT_AT_MOST = 0.0001


def size_of(picture):
    return subprocess.run(["identify", "-format", "%wx%h", picture], check=True, capture_output=True,
                          text=True).stdout


def pixels_different(a, b):
    # compare prints the count on stderr and exits with 1 when the pictures differ at all.
    done = subprocess.run(["compare", "-metric", "AE", "-fuzz", FUZZ, a, b, "null:"], capture_output=True,
                          text=True)
    if done.returncode > 1:
        raise AssertionError(f"compare failed: {done.stderr}")
    return float(done.stderr.split()[0])


class PicturesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="korvex-pictures-")
        done = subprocess.run([os.path.join(REPO, "tools", "pictures"), "--no-build", "--into", cls.scratch.name],
                              cwd=REPO, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            raise AssertionError(f"tools/pictures failed ({done.returncode}):\n{done.stdout}{done.stderr}")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_same_pictures(self):
        self.assertEqual(sorted(os.listdir(self.scratch.name)), sorted(os.listdir(COMMITTED)))

    def test_each_picture_is_what_tools_pictures_makes_today(self):
        for name in sorted(os.listdir(COMMITTED)):
            with self.subTest(picture=name):
                made = os.path.join(self.scratch.name, name)
                committed = os.path.join(COMMITTED, name)
                self.assertTrue(os.path.exists(made), "tools/pictures no longer makes it")
                self.assertEqual(size_of(made), size_of(committed), "its dimensions changed: run tools/pictures")
                width, height = (int(n) for n in size_of(made).split("x"))
                different = pixels_different(made, committed)
                self.assertLessEqual(different, DIFFERENT_AT_MOST * width * height,
                                     f"{different:.0f} pixels differ: run tools/pictures and commit what it makes")


if __name__ == "__main__":
    unittest.main()
