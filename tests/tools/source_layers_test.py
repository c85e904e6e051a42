#!/usr/bin/env python3
"""The browser's rooms stand in layers: life/ and offline/ may include
control/, control/ includes neither, and life/ and offline/ do not include
each other. What joins them (src/browser/web_view.*) stands above the three."""
import os
import re
import sys
import unittest

SRC = os.path.join(os.path.dirname(__file__), "..", "..", "src")
ROOMS = ("control", "life", "offline")
# Which rooms each room may include, besides itself.
ALLOWED = {"control": set(), "life": {"control"}, "offline": {"control"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"browser/([^"/]+)/', re.MULTILINE)


def room_includes(room):
    """(file, included room) for each include of another browser room."""
    found = []
    folder = os.path.join(SRC, "browser", room)
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as file:
            for target in INCLUDE.findall(file.read()):
                if target != room:
                    found.append((f"{room}/{name}", target))
    return found


class SourceLayersTest(unittest.TestCase):
    def test_every_room_exists_and_has_its_own_target(self):
        for room in ROOMS:
            self.assertTrue(os.path.isfile(os.path.join(SRC, "browser", room, "CMakeLists.txt")), room)

    def test_no_room_includes_one_above_or_beside_it(self):
        wrong = [(file, target) for room in ROOMS for file, target in room_includes(room)
                 if target in ROOMS and target not in ALLOWED[room]]
        self.assertEqual(wrong, [], "includes against the layers (file, room it includes)")

    def test_the_check_sees_an_include_across_the_rooms(self):
        # The pattern itself: a check that finds nothing proves nothing.
        self.assertEqual(INCLUDE.findall('#include "browser/life/web_view_life.h"\n'), ["life"])
        self.assertIn(("life/process_recovery.h", "control"), room_includes("life"))


if __name__ == "__main__":
    sys.exit(unittest.main())
