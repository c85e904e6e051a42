#!/usr/bin/env python3
"""The README's "When something goes wrong" section says what the program
writes: every text it quotes is one the program has, its example log line has
the log's prefix, and its sizes are the program's."""
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
DOC = os.path.join(ROOT, "README.md")
HEADING = "## When something goes wrong"
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# What a quoted text leaves open: <a name>, " ..." and a trailing " N".
PLACEHOLDER = re.compile(r"<[^>]*>| \.\.\.| N$")
PREFIX = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \d+ (.+)$")


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def section():
    text = read(DOC)
    start = text.index(HEADING) + len(HEADING)
    end = text.find("\n## ", start)
    # Read as the page shows it: a line break inside a sentence is a space.
    return " ".join(text[start:end if end >= 0 else len(text)].split())


def unescape(literal):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), literal)


def program_texts():
    texts = []
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        for name in files:
            if name.endswith((".cpp", ".h")):
                source = read(os.path.join(folder, name))
                texts += [unescape(m.group(1)) for m in LITERAL.finditer(source)]
    return texts


def source(path):
    return read(os.path.join(ROOT, "src", path))


class WhenSomethingGoesWrong(unittest.TestCase):
    def test_every_quoted_text_is_the_programs(self):
        texts = program_texts()
        quoted = re.findall(r"`([^`]+)`", section())
        self.assertGreater(len(quoted), 10)
        for span in quoted:
            with self.subTest(span=span):
                if span.startswith("%LOCALAPPDATA%"):
                    self.assertEqual(span, r"%LOCALAPPDATA%\Korvex\Logs")
                    log_file = source("shell/log_file.cpp")
                    for part in ("FOLDERID_LocalAppData", r'L"\\Korvex"', r'L"\\Logs"'):
                        self.assertIn(part, log_file)
                    continue
                line = PREFIX.match(span)
                if line:
                    self.assertIn(line.group(1), texts)
                    continue
                for fragment in PLACEHOLDER.split(span):
                    if fragment:
                        self.assertTrue(any(fragment in text for text in texts), fragment)

    def test_the_sizes_are_the_programs(self):
        text = section()
        limits = source("shell/log_text.h")
        self.assertIn("over 1 MiB", text)
        self.assertIn("log_rotation_size = 1u << 20;", limits)
        self.assertIn("The five newest are kept", text)
        self.assertIn("dumps_kept = 5;", limits)


if __name__ == "__main__":
    unittest.main()
