"""README and docs/: a newcomer's page that stays short, links that lead
somewhere, pictures that are all made by tools/pictures, and no typed size of
what the build makes (those go stale with every change to the program)."""

import os
import re
import sys
import unittest

REPO = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
PICTURES = os.path.join(REPO, "docs", "pictures")
LINK = re.compile(r"(!?)\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)
CODE = re.compile(r"`[^`]*`")


def pages():
    """README and every page under docs/, as (path, text)."""
    found = [os.path.join(REPO, "README.md")]
    for folder, _, files in os.walk(os.path.join(REPO, "docs")):
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".md")]
    return [(path, open(path, encoding="utf-8").read()) for path in found]


def anchor(heading):
    """A heading's anchor as GitHub makes it: lower case, punctuation gone, spaces as hyphens."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    return {anchor(line.lstrip("#")) for line in FENCE.sub("", text).splitlines() if line.startswith("#")}


def links(text):
    """(is_picture, target) of every link outside code."""
    return [(bang == "!", target) for bang, target in LINK.findall(CODE.sub("", FENCE.sub("", text)))]


class ReadmeTest(unittest.TestCase):
    def test_readme_is_a_short_page(self):
        with open(os.path.join(REPO, "README.md"), encoding="utf-8") as readme:
            lines = readme.read().splitlines()
        self.assertLess(len(lines), 200, "README.md is for newcomers: move the details into docs/")

    def test_readme_maps_every_page_of_docs(self):
        readme = dict(pages())[os.path.join(REPO, "README.md")]
        linked = {os.path.normpath(os.path.join(REPO, t.split("#")[0])) for _, t in links(readme)}
        for path, _ in pages():
            if os.path.dirname(path) == os.path.join(REPO, "docs"):
                self.assertIn(path, linked, f"README's map of docs/ lacks {os.path.relpath(path, REPO)}")


class LinksTest(unittest.TestCase):
    def test_every_relative_link_leads_to_a_file_and_its_heading(self):
        texts = dict(pages())
        broken = []
        for path, text in texts.items():
            for _, target in links(text):
                if re.match(r"^[a-z]+:", target):
                    continue  # an address on the web, or mailto:
                file_part, _, fragment = target.partition("#")
                destination = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                where = f"{os.path.relpath(path, REPO)}: {target}"
                if not os.path.exists(destination):
                    broken.append(f"{where} (no such file)")
                elif fragment and destination.endswith(".md"):
                    with open(destination, encoding="utf-8") as page:
                        if fragment not in anchors(page.read()):
                            broken.append(f"{where} (no such heading)")
        self.assertEqual(broken, [])


class PicturesTest(unittest.TestCase):
    def test_every_picture_is_one_that_tools_pictures_makes_and_every_one_is_shown(self):
        shown = set()
        for path, text in pages():
            for is_picture, target in links(text):
                if not is_picture:
                    continue
                picture = os.path.normpath(os.path.join(os.path.dirname(path), target))
                self.assertEqual(os.path.dirname(picture), PICTURES,
                                 f"{os.path.relpath(path, REPO)} shows {target}, which tools/pictures does not make")
                shown.add(os.path.basename(picture))
        with open(os.path.join(REPO, "tools", "pictures"), encoding="utf-8") as tool:
            made = set(re.findall(r"\$into/([\w-]+\.png)", tool.read()))
        self.assertEqual(set(os.listdir(PICTURES)), made, "docs/pictures/ holds exactly what tools/pictures makes")
        self.assertEqual(shown, made, "every picture tools/pictures makes is shown in README or docs/")


class SizesTest(unittest.TestCase):
    # "413 KiB", "422,912 bytes"; not "64 bytes changed" in a test's fixture.
    SIZE = re.compile(r"\b\d[\d,.]*\s*(?:KiB|MiB|kB|KB|MB)\b|\b(?:\d{1,3}(?:,\d{3})+|\d{4,})\s*bytes\b")
    ARTEFACT = re.compile(r"\.exe|\.zip|\bexecutable|\bsetup program|\bpackage|\binstaller")

    def test_no_size_of_what_the_build_makes_is_typed(self):
        typed = []
        for path, text in pages():
            for number, line in enumerate(text.splitlines(), 1):
                if self.SIZE.search(line) and self.ARTEFACT.search(line):
                    typed.append(f"{os.path.relpath(path, REPO)}:{number}: {line.strip()}")
        self.assertEqual(typed, [], "sizes of the artefacts come from the build (tools/bench, bench/README.md)")


if __name__ == "__main__":
    unittest.main()
