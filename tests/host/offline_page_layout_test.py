#!/usr/bin/env python3
"""The program's page for a server it cannot reach, rendered by Chromium (the
engine of the browser runtime), for every reason, in light and dark colours,
in a small window and in the window's own size: what it says is on the screen
and readable, and with a host of 253 characters it still fits the width,
starts at its top and scrolls to a "Try again now" the keyboard reaches.

Each page is the document korvex-offline-page writes, which is what the program
hands its browser. The pages are laid out in frames of the window's size; a
script of the test's, outside the pages, measures them once they are loaded.

    offline_page_layout_test.py KORVEX_OFFLINE_PAGE [unittest options]
"""

import html
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "korvex-offline-page"

# One status of each reason the page is shown for.
STATUSES = ("Disconnected", "HostNameNotResolved", "Timeout", "CertificateIsInvalid")
ADDRESS = "https://korvex.example/app#modeling"
# The longest host name DNS allows: 253 characters in labels of at most 63.
LONG_HOST = ".".join(["k" * 63, "o" * 63, "r" * 63, "v" * 53, "example"])
assert len(LONG_HOST) == 253
WINDOWS = {"small": (400, 300), "window": (1200, 800), "narrow": (500, 400)}

MEASURE = """
<script>
function box(element) {
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
}
function measure(frame) {
  const w = frame.contentWindow, d = frame.contentDocument, root = d.documentElement;
  const colour = (element, property) => w.getComputedStyle(element)[property];
  const a = d.querySelector("a");
  const found = {
    case: frame.dataset.case,
    dark: w.matchMedia("(prefers-color-scheme: dark)").matches,
    viewport: {width: root.clientWidth, height: root.clientHeight},
    scroll: {width: root.scrollWidth, height: root.scrollHeight},
    overflow: [colour(root, "overflowY"), colour(d.body, "overflowY")],
    header: box(d.querySelector("header")), mark: box(d.querySelector(".mark svg")),
    product: box(d.querySelector(".product")), heading: box(d.querySelector("h1")),
    suggestions: [...d.querySelectorAll("li")].map(box), status: box(d.querySelector(".status")),
    button: box(a),
    focusable: [...d.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")].map(e => e.tagName),
    texts: [...d.querySelectorAll("h1, .product, main > p, li, .status")].map(e => ({
      what: e.tagName + "." + e.className, colour: colour(e, "color"),
      size: parseFloat(colour(e, "fontSize"))})),
    page: colour(d.querySelector("main"), "backgroundColor"),
    root: colour(root, "backgroundColor"),
    label: colour(a, "color"), accent: colour(a, "backgroundColor"),
  };
  // As the keyboard's Tab does, which scrolls it into view.
  a.focus();
  found.focused = d.activeElement === a;
  found.button_focused = box(a);
  return found;
}
addEventListener("load", () => {
  const out = document.createElement("pre");
  out.id = "measured";
  out.textContent = JSON.stringify([...document.querySelectorAll("iframe")].map(measure));
  document.body.append(out);
});
</script>
"""


def page(status, address):
    done = subprocess.run([TOOL, status, address], capture_output=True, check=True)
    return done.stdout.decode("utf-8")


def luminance(css):
    values = [float(v) for v in re.findall(r"[\d.]+", css)[:3]]
    linear = [(c / 255 / 12.92) if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in values]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def render(cases, dark):
    """Measurements of each (name, html, (width, height)) case, by one Chromium run."""
    frames = "".join(
        f'<iframe data-case="{name}" width="{w}" height="{h}" style="border:0;display:block" '
        f'srcdoc="{html.escape(document, quote=True)}"></iframe>'
        for name, document, (w, h) in cases)
    with tempfile.TemporaryDirectory() as scratch:
        harness = pathlib.Path(scratch, "harness.html")
        harness.write_text(f"<!DOCTYPE html><html><body>{frames}{MEASURE}</body></html>", encoding="utf-8")
        flags = ["--headless", "--no-sandbox", "--disable-gpu", "--virtual-time-budget=20000",
                 f"--user-data-dir={scratch}/profile", "--window-size=1300,900", "--dump-dom"]
        if dark:
            flags.append("--force-dark-mode")
        done = subprocess.run([CHROMIUM, *flags, harness.as_uri()], capture_output=True, timeout=120)
    found = re.search(r'<pre id="measured">(.*?)</pre>', done.stdout.decode("utf-8"), re.S)
    if not found:
        raise AssertionError("Chromium measured nothing: " + done.stderr.decode("utf-8", "replace")[-2000:])
    return {m["case"]: m for m in json.loads(html.unescape(found.group(1)))}


CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


class OfflinePageLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if CHROMIUM is None:
            raise AssertionError("no chromium: tools/setup installs it")
        cases = []
        for status in STATUSES:
            cases.append((f"{status}/small", page(status, ADDRESS), WINDOWS["small"]))
            cases.append((f"{status}/window", page(status, ADDRESS), WINDOWS["window"]))
            long_page = page(status, f"https://{LONG_HOST}/app#modeling")
            cases.append((f"{status}/long/small", long_page, WINDOWS["small"]))
            cases.append((f"{status}/long/narrow", long_page, WINDOWS["narrow"]))
        cls.measured = {scheme: render(cases, scheme == "dark") for scheme in ("light", "dark")}

    def each(self, kind):
        """(scheme, case, measurements) of every case of `kind` ("small", "long/small", ...)."""
        found = [(scheme, name, m) for scheme, cases in self.measured.items() for name, m in cases.items()
                 if name.split("/", 1)[1] == kind]
        self.assertEqual(len(found), 2 * len(STATUSES), kind)
        return found

    def assert_inside(self, box, viewport, what, slack=0.0):
        self.assertIsNotNone(box, what)
        self.assertGreater(box["width"] * box["height"], 0, what)
        self.assertGreaterEqual(box["left"], -slack, what)
        self.assertGreaterEqual(box["top"], -slack, what)
        self.assertLessEqual(box["right"], viewport["width"] + slack, what)
        self.assertLessEqual(box["bottom"], viewport["height"] + slack, what)

    def test_every_part_is_in_the_window_at_400_by_300_and_1200_by_800(self):
        for kind, size in ("small", WINDOWS["small"]), ("window", WINDOWS["window"]):
            for scheme, name, m in self.each(kind):
                with self.subTest(scheme=scheme, case=name):
                    self.assertEqual(m["dark"], scheme == "dark", "the colour scheme asked for")
                    self.assertEqual((m["viewport"]["width"], m["viewport"]["height"]), size)
                    self.assertEqual(m["scroll"], m["viewport"], "nothing to scroll to")
                    for what in ("mark", "product", "heading", "status", "button"):
                        self.assert_inside(m[what], m["viewport"], what)
                    self.assertTrue(2 <= len(m["suggestions"]) <= 3, m["suggestions"])
                    for index, suggestion in enumerate(m["suggestions"]):
                        self.assert_inside(suggestion, m["viewport"], f"suggestion {index + 1}")
                    # The mark beside the name and the heading, not above them.
                    self.assertLess(m["mark"]["right"], m["heading"]["left"])
                    self.assertLess(m["heading"]["bottom"], m["suggestions"][0]["top"])

    def test_a_253_character_host_wraps_the_heading_and_the_page_scrolls_to_the_button(self):
        for kind in ("long/small", "long/narrow"):
            for scheme, name, m in self.each(kind):
                with self.subTest(scheme=scheme, case=name):
                    viewport = m["viewport"]
                    # Classic scroll bars take their width off the page: it still fits.
                    self.assertLessEqual(m["scroll"]["width"], viewport["width"], "no sideways scrolling")
                    self.assertGreaterEqual(m["heading"]["top"], 0, "the top is not cut off")
                    self.assertLessEqual(m["heading"]["right"], viewport["width"])
                    self.assertGreater(m["heading"]["height"], 100, "the host wraps")
                    self.assertNotIn("hidden", m["overflow"])
                    self.assertGreater(m["scroll"]["height"], viewport["height"])
                    self.assertGreaterEqual(m["scroll"]["height"], m["button"]["bottom"])
                    self.assertEqual(m["focusable"], ["A"], "Tab reaches the button first")
                    self.assertTrue(m["focused"])
                    # Scrolled by whole pixels: a fraction of one may stay out of sight.
                    self.assert_inside(m["button_focused"], viewport, "the focused button", slack=1.0)

    def test_the_words_are_readable_in_both_colour_schemes(self):
        for kind in ("small", "window"):
            for scheme, name, m in self.each(kind):
                with self.subTest(scheme=scheme, case=name):
                    self.assertEqual(luminance(m["root"]) < 0.05, scheme == "dark", m["root"])
                    for text in m["texts"]:
                        # The status is small print, but still print.
                        self.assertGreaterEqual(contrast(text["colour"], m["page"]), 4.5, text)
                        self.assertGreaterEqual(text["size"], 11, text)
                    self.assertGreaterEqual(contrast(m["label"], m["accent"]), 4.5, "the button's label")


if __name__ == "__main__":
    unittest.main()
