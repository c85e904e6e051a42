#!/usr/bin/env python3
"""assets/mark.svg: the committed file is what make_icon.py --svg writes, and
its shapes and colours are the icon's own, read back from the SVG and compared
with the signed-distance functions and the pixels that make app.ico.

    mark_svg_test.py ASSETS_DIR [unittest options]
"""

import pathlib
import re
import sys
import unittest
import xml.etree.ElementTree as ElementTree

ASSETS = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "assets")
sys.path.insert(0, str(ASSETS))
import make_icon  # noqa: E402  (found through ASSETS)

SVG = "{http://www.w3.org/2000/svg}"
SIZE = 256
# Points this close to an edge may fall either side of it once written with three decimals.
EDGE = 0.002


def inside_convex(polygon, x, y):
    """Whether (x, y) is inside a convex polygon, either winding."""
    sides = set()
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        cross = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)
        if cross != 0:
            sides.add(cross > 0)
    return len(sides) <= 1


def inside_rounded_rect(rect, x, y):
    x0, y0 = float(rect.get("x")), float(rect.get("y"))
    x1, y1 = x0 + float(rect.get("width")), y0 + float(rect.get("height"))
    r = float(rect.get("rx"))
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx, cy = min(max(x, x0 + r), x1 - r), min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


class MarkSvg(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = (ASSETS / "mark.svg").read_text(encoding="ascii")
        cls.root = ElementTree.fromstring(cls.text)
        cls.mark = make_icon.Mark(SIZE)

    def polygons(self):
        found = []
        for element in self.root.iter(SVG + "polygon"):
            numbers = [float(v) for v in re.split(r"[ ,]+", element.get("points").strip())]
            found.append(list(zip(numbers[0::2], numbers[1::2])))
        return found

    def test_committed_file_is_what_the_script_writes(self):
        self.assertTrue(self.text == make_icon.mark_svg(),
                        "assets/mark.svg is stale: run assets/make_icon.py --svg and commit the result")

    def test_the_tile_and_the_letter_cover_exactly_what_the_icons_shapes_cover(self):
        rect = self.root.find(SVG + "rect")
        polygons = self.polygons()
        self.assertEqual(len(polygons), 3, "the stem, the arm and the leg")
        checked = 0
        # Four points a pixel, off its centre, so no row of points runs along an edge.
        for j in range(2 * SIZE):
            for i in range(2 * SIZE):
                x, y = (i + 0.3) / 2, (j + 0.3) / 2
                tile = self.mark.tile_distance(x, y)
                if abs(tile) > EDGE:
                    self.assertEqual(inside_rounded_rect(rect, x, y), tile < 0, ("tile", x, y))
                letter = self.mark.letter_distance(x, y)
                if abs(letter) > EDGE:
                    in_svg = any(inside_convex(p, x, y) for p in polygons)
                    self.assertEqual(in_svg, letter < 0, ("letter", x, y, letter))
                    checked += 1
        self.assertGreater(checked, 0.99 * (2 * SIZE) ** 2)

    def test_the_gradient_shades_the_tile_as_the_icons_pixels_are_shaded(self):
        gradient = self.root.find(f"{SVG}defs/{SVG}linearGradient")
        self.assertEqual(self.root.find(SVG + "rect").get("fill"), f"url(#{gradient.get('id')})")
        # In the picture's own units, corner to corner: one step along the diagonal is one
        # step of (x + y) / (2 * size), as render() takes it.
        self.assertEqual(gradient.get("gradientUnits"), "userSpaceOnUse")
        self.assertEqual([float(gradient.get(k)) for k in ("x1", "y1", "x2", "y2")], [0, 0, SIZE, SIZE])
        stops = [(float(s.get("offset")), hex_colour(s.get("stop-color"))) for s in gradient.iter(SVG + "stop")]
        self.assertEqual([offset for offset, _ in stops], [0.0, 1.0])
        (_, start), (_, end) = stops
        rgba = make_icon.render(SIZE)
        compared = 0
        for y in range(0, SIZE, 3):
            for x in range(0, SIZE, 3):
                px, py = x + 0.5, y + 0.5
                if self.mark.tile_distance(px, py) > -1 or self.mark.letter_distance(px, py) < 1:
                    continue  # an edge, or the letter
                t = (px + py) / (2 * SIZE)
                expected = [a + (b - a) * t for a, b in zip(start, end)]
                pixel = rgba[(y * SIZE + x) * 4:(y * SIZE + x) * 4 + 3]
                for got, want in zip(pixel, expected):
                    self.assertLessEqual(abs(got - want), 1.0, (x, y, tuple(pixel), expected))
                compared += 1
        self.assertGreater(compared, 3000)
        letter = self.root.find(SVG + "g").get("fill")
        self.assertEqual(hex_colour(letter), (255, 255, 255))

    def test_it_has_nothing_a_page_could_not_show_inline(self):
        # The offline page takes it as it is: no script, no external reference,
        # nothing that the page's filler would read as a placeholder.
        for forbidden in ("<script", "href=", "{{", "<?xml", "<!DOCTYPE", "<title", "korvex-page"):
            self.assertNotIn(forbidden, self.text)
        self.assertTrue(self.text.startswith("<svg "))


if __name__ == "__main__":
    unittest.main()
