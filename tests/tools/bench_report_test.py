#!/usr/bin/env python3
"""tools/bench-report: the figures of a bench run, and only those, go between
bench/README.md's markers; a run that lacks one changes nothing.

  bench_report_test.py
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
REPORT = REPO / "tools" / "bench-report"
# What one `tools/bench 15` printed.
OUTPUT = (HERE / "bench_output.txt").read_text(encoding="utf-8")
BEGIN = "<!-- figures written by tools/bench: begin -->"
END = "<!-- figures written by tools/bench: end -->"
README = f"# Benchmarks\n\nText before.\n\n{BEGIN}\nan old table\n{END}\n\nText after.\n"


class BenchReport(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.log = pathlib.Path(self.folder.name, "log.txt")
        self.readme = pathlib.Path(self.folder.name, "README.md")
        self.readme.write_text(README, encoding="utf-8")

    def report(self, output, *extra):
        self.log.write_text(output, encoding="utf-8")
        return subprocess.run([sys.executable, str(REPORT), str(self.log), str(self.readme), *extra],
                              capture_output=True, text=True)

    def rows(self):
        text = self.readme.read_text(encoding="utf-8")
        table = text[text.index(BEGIN) + len(BEGIN):text.index(END)]
        return {row.split(" | ")[0].lstrip("| "): row.split(" | ")[1:] for row in table.splitlines()
                if row.startswith("| (")}

    def test_every_figure_of_the_run_is_in_the_table_with_its_goal(self):
        result = self.report(OUTPUT, "--load", "3.5", "4.0")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = self.rows()
        expected = {
            "(a) process start → main window visible": ("181.7 ms, 1.376× the baseline", "not met"),
            "(a) process start → web view created": ("200.6 ms, 1.519× the baseline", "not met"),
            "(f) time to the page, the browser held back 300 + 100 ms": ("554.5 ms", None),
            "(f) that time against its best order": ("1.017× (best order 545.4 ms)", "met"),
            "(b) idle CPU over 10 s after start-up": ("0.0 ms", "met"),
            "(e) peak working set": ("35.4 MiB", "not met"),
            "(c) stripped `korvexapp.exe`": ("422,400 bytes", "not met"),
            "(f) window blank after a renderer exit": ("0.64 ms (max 1.11)", None),
            "(f) window blank after a browser process exit": ("5.17 ms (max 6.64)", None),
            "(d) decoding `assets/app.ico`": ("0.350 ms; its PNG payload 0.77× libpng's time", "met"),
        }
        self.assertEqual(sorted(rows), sorted(expected))
        for title, (value, verdict) in expected.items():
            with self.subTest(title):
                self.assertEqual(rows[title][0], value)
                goal = rows[title][1].rstrip(" |")
                if verdict is None:
                    self.assertEqual(goal, "")
                else:
                    self.assertTrue(goal.endswith(": **not met**" if verdict == "not met" else ": met"), goal)
        text = self.readme.read_text(encoding="utf-8")
        self.assertIn("`tools/bench 15` on 4 cores, AMD EPYC", text)
        self.assertIn("load average 3.5 before the run, 4.0 after it", text)
        self.assertIn("baseline window 132.1 ms", text)

    def test_only_the_text_between_the_markers_changes_run_after_run(self):
        self.assertEqual(self.report(OUTPUT).returncode, 0)
        first = self.readme.read_text(encoding="utf-8")
        self.assertEqual(self.report(OUTPUT.replace("35.4 MiB", "26.9 MiB")).returncode, 0)
        second = self.readme.read_text(encoding="utf-8")
        for text in (first, second):
            self.assertTrue(text.startswith(f"# Benchmarks\n\nText before.\n\n{BEGIN}\n"))
            self.assertTrue(text.endswith(f"\n{END}\n\nText after.\n"))
            self.assertNotIn("an old table", text)
        self.assertEqual(second.count("peak working set"), 1)
        self.assertEqual(self.rows()["(e) peak working set"], ["26.9 MiB", "≤ 27 MiB: met |"])

    def test_a_run_that_lacks_a_figure_changes_nothing_and_names_it(self):
        for line, name in [("peak working set: 35.4 MiB", "working_set"),
                           ("korvexapp web view created", "web_view"),
                           ("stripped korvexapp.exe: 422400 bytes", "size")]:
            with self.subTest(name):
                output = "\n".join(l for l in OUTPUT.splitlines() if line not in l)
                result = self.report(output)
                self.assertEqual(result.returncode, 1)
                self.assertIn(name, result.stderr)
                self.assertEqual(self.readme.read_text(encoding="utf-8"), README)

    def test_a_readme_without_the_markers_is_an_error(self):
        self.readme.write_text("# Benchmarks\n", encoding="utf-8")
        result = self.report(OUTPUT)
        self.assertEqual(result.returncode, 1)
        self.assertIn(BEGIN, result.stderr)
        self.assertEqual(self.readme.read_text(encoding="utf-8"), "# Benchmarks\n")

    def test_the_repositorys_readme_has_the_markers(self):
        # Else a whole bench run would end in that error.
        text = (REPO / "bench" / "README.md").read_text(encoding="utf-8")
        self.assertEqual((text.count(BEGIN), text.count(END)), (1, 1))
        self.assertLess(text.index(BEGIN), text.index(END))


if __name__ == "__main__":
    unittest.main()
