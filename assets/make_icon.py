#!/usr/bin/env python3
"""Draws the Korvex mark and writes it as assets/app.ico.

The mark is a bold geometric "K" in white on a rounded-square tile with an
indigo-to-violet gradient; the corners outside the tile are transparent.

The file holds seven 32-bit images: 256, 128, 64 and 48 pixels as PNG (256
stored as 0 x 0 in the directory, as the format requires), and 32, 24 and 16
pixels as bottom-up BGRA bitmaps with an AND mask. Every reader since Windows
Vista takes PNG entries, and these large sizes are where a bitmap costs the
most (the 128-pixel one alone was 66 KiB, compiled into the executable's icon
group); the sizes of the taskbar, title bar and small lists stay bitmaps, so
old readers still find a picture they understand.

Only the standard library is used, and the output is a pure function of this
file: shapes are signed-distance functions evaluated once per pixel (their
distance gives the edge coverage), so no rasteriser or image package is needed
and the bytes never depend on one. The PNGs are compressed with zlib at level 9.

    make_icon.py                 writes app.ico beside this script
    make_icon.py --output PATH   writes PATH instead
    make_icon.py --check PATH    exits 1 unless PATH holds exactly these bytes
    make_icon.py --svg [PATH]    writes the 256-pixel mark as SVG to mark.svg beside
                                 this script (or PATH), for the program's own page
"""

import argparse
import math
import pathlib
import struct
import sys
import zlib

SIZES = (256, 128, 64, 48, 32, 24, 16)
PNG_SIZES = (256, 128, 64, 48)

# Brand colours, as (red, green, blue) in 0..1.
TILE_TOP_LEFT = (0x6A / 255, 0x5B / 255, 0xFF / 255)
TILE_BOTTOM_RIGHT = (0x3B / 255, 0x1B / 255, 0xB0 / 255)
LETTER = (1.0, 1.0, 1.0)


# ---------------------------------------------------------------- geometry


def rounded_box(px, py, x0, y0, x1, y1, radius):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(px - cx) - ((x1 - x0) / 2 - radius)
    qy = abs(py - cy) - ((y1 - y0) / 2 - radius)
    outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
    return outside + min(max(qx, qy), 0.0) - radius


def thick_line(px, py, ax, ay, bx, by, thickness):
    """Signed distance to the infinite band of the given thickness along A-B."""
    dx, dy = bx - ax, by - ay
    length = math.sqrt(dx * dx + dy * dy)
    return abs((px - ax) * dy - (py - ay) * dx) / length - thickness / 2


def edge_y(line, thickness, x):
    """Height at `x` of the lower edge of the band along `line`."""
    ax, ay, bx, by = line
    dx, dy = bx - ax, by - ay
    return ay + (x - ax) * dy / dx + thickness / 2 * math.sqrt(dx * dx + dy * dy) / abs(dx)


def offset_line(line, distance):
    """`line` moved sideways by `distance`, towards the upper right for a falling line."""
    ax, ay, bx, by = line
    dx, dy = bx - ax, by - ay
    length = math.sqrt(dx * dx + dy * dy)
    nx, ny = dy / length * distance, -dx / length * distance
    return (ax + nx, ay + ny, bx + nx, by + ny)


# The two smallest sizes get their own layout, in pixels: a bigger letter with
# heavier strokes on whole pixels, or the arms blur into one grey patch there.
SMALL_LAYOUTS = {
    16: dict(top=3, left=4, stem=3, stroke=2.8, right=12.5, arm_root=9.5),
    24: dict(top=5, left=6, stem=3, stroke=3.4, right=18.5, arm_root=14),
}


def scaled_layout(size):
    """The layout of the larger sizes, in proportion; straight edges on whole
    pixels up to 48, where half-covered edge pixels would still show."""
    s = float(size)
    snap = round if size <= 48 else (lambda v: v)
    stem = 0.155 * s
    if size <= 48:
        stem = float(round(stem))
    return dict(top=snap(0.235 * s), left=snap(0.29 * s), stem=stem, stroke=stem * 1.08,
                right=0.745 * s, arm_root=0.58 * s)


class Mark:
    """The mark's shapes for one image size, in that image's pixel units."""

    def __init__(self, size):
        s = float(size)
        margin = float(round(size / 32))
        self.tile = (margin, margin, s - margin, s - margin)
        self.radius = 0.22 * (s - 2 * margin)

        layout = SMALL_LAYOUTS.get(size) or scaled_layout(size)
        self.top = layout["top"]
        self.bottom = s - self.top
        self.left = layout["left"]
        self.stem_right = self.left + layout["stem"]
        self.stroke = layout["stroke"]
        right = layout["right"]

        # Upper arm: from low on the stem up to the top-right corner.
        self.arm = (self.left + 0.45 * layout["stem"], layout["arm_root"],
                    right - 0.5 * self.stroke, self.top)
        # Lower leg: its lower edge starts exactly where the arm's lower edge
        # meets the stem, so the crotch is one clean V with no step in it.
        crotch = (self.stem_right, edge_y(self.arm, self.stroke, self.stem_right))
        foot = (right - 1.05 * self.stroke, self.bottom)
        self.leg = offset_line(crotch + foot, self.stroke / 2)
        # Above this the arm covers the leg; cut it so it cannot poke out.
        self.leg_start = 0.455 * s

    def tile_distance(self, px, py):
        return rounded_box(px, py, *self.tile, self.radius)

    def letter_distance(self, px, py):
        inside_rows = max(self.top - py, py - self.bottom)
        stem = max(self.left - px, px - self.stem_right, inside_rows)
        arm = max(thick_line(px, py, *self.arm, self.stroke), inside_rows, self.left - px)
        leg = max(thick_line(px, py, *self.leg, self.stroke), inside_rows,
                  self.leg_start - py, self.left - px)
        return min(stem, arm, leg)


def coverage(distance):
    """Area of a pixel covered by a shape whose edge is `distance` away."""
    return min(max(0.5 - distance, 0.0), 1.0)


def channel(value):
    return int(value * 255 + 0.5)


def render(size):
    """The mark as RGBA bytes, rows top to bottom, straight (not premultiplied) alpha."""
    mark = Mark(size)
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            alpha = coverage(mark.tile_distance(px, py))
            if alpha == 0.0:
                pixels += b"\0\0\0\0"
                continue
            t = (px + py) / (2 * size)
            letter = coverage(mark.letter_distance(px, py))
            rgb = []
            for top_left, bottom_right, white in zip(TILE_TOP_LEFT, TILE_BOTTOM_RIGHT, LETTER):
                tile = top_left + (bottom_right - top_left) * t
                rgb.append(channel(tile + (white - tile) * letter))
            pixels += bytes(rgb) + bytes([channel(alpha)])
    return bytes(pixels)


# ---------------------------------------------------------------- encoders


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(rgba, size):
    stride = size * 4
    raw = bytearray()
    previous = bytes(stride)
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        # Filter "up": flat colours and the smooth gradient leave mostly zeros.
        raw.append(2)
        raw += bytes((row[i] - previous[i]) & 0xFF for i in range(stride))
        previous = row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def encode_dib(rgba, size):
    """BITMAPINFOHEADER, bottom-up BGRA rows, then the bottom-up AND mask."""
    stride = size * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, stride * size, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = (size + 31) // 32 * 4
    for y in reversed(range(size)):
        row = rgba[y * stride:(y + 1) * stride]
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            colour += bytes((b, g, r, a))
            # Only fully transparent pixels are masked: a reader that applies
            # the mask to 32-bit pixels then keeps the soft edges.
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def encode_ico(images):
    """images: (size, payload) pairs, written in the given order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, payloads = b"", b""
    for size, payload in images:
        stored = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", stored, stored, 0, 0, 1, 32, len(payload), offset)
        payloads += payload
        offset += len(payload)
    return directory + entries + payloads


def build():
    images = []
    for size in SIZES:
        rgba = render(size)
        payload = encode_png(rgba, size) if size in PNG_SIZES else encode_dib(rgba, size)
        images.append((size, payload))
    return encode_ico(images)


# ---------------------------------------------------------------- the mark as SVG

# The mark as a vector picture for pages that show it (the program's own
# offline page): the shapes of Mark at this size, so it cannot drift from the icon.
SVG_SIZE = 256


def half_planes_of_band(line, thickness):
    """The band along `line` as two half-planes a*x + b*y + c <= 0."""
    ax, ay, bx, by = line
    dx, dy = bx - ax, by - ay
    length = math.sqrt(dx * dx + dy * dy)
    along = (dy / length, -dx / length, (ay * dx - ax * dy) / length)
    return [(along[0], along[1], along[2] - thickness / 2),
            (-along[0], -along[1], -along[2] - thickness / 2)]


def clip(polygon, plane):
    """The part of a convex polygon where a*x + b*y + c <= 0 (one Sutherland-Hodgman step)."""
    a, b, c = plane
    kept = []
    for i, current in enumerate(polygon):
        following = polygon[(i + 1) % len(polygon)]
        f0 = a * current[0] + b * current[1] + c
        f1 = a * following[0] + b * following[1] + c
        if f0 <= 0:
            kept.append(current)
        if (f0 < 0 < f1) or (f1 < 0 < f0):
            t = f0 / (f0 - f1)
            kept.append((current[0] + (following[0] - current[0]) * t,
                         current[1] + (following[1] - current[1]) * t))
    return kept


def letter_polygons(mark, size):
    """The stem, the arm and the leg as polygons, each the intersection that
    Mark.letter_distance takes the maximum of (its zero line is their edge)."""
    rows = [(0.0, -1.0, mark.top), (0.0, 1.0, -mark.bottom)]
    right_of_left = (-1.0, 0.0, mark.left)
    shapes = [
        rows + [right_of_left, (1.0, 0.0, -mark.stem_right)],
        rows + [right_of_left] + half_planes_of_band(mark.arm, mark.stroke),
        rows + [right_of_left, (0.0, -1.0, mark.leg_start)] + half_planes_of_band(mark.leg, mark.stroke),
    ]
    polygons = []
    for planes in shapes:
        polygon = [(0.0, 0.0), (float(size), 0.0), (float(size), float(size)), (0.0, float(size))]
        for plane in planes:
            polygon = clip(polygon, plane)
        polygons.append(polygon)
    return polygons


def svg_number(value):
    text = f"{value:.3f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def svg_colour(rgb):
    return "#" + "".join(f"{channel(c):02X}" for c in rgb)


def mark_svg():
    """The 256-pixel mark as SVG text: the rounded tile with its gradient along
    the diagonal in the image's own units, as render() shades it, and the letter."""
    size = SVG_SIZE
    mark = Mark(size)
    x0, y0, x1, y1 = mark.tile
    n = svg_number
    points = [" ".join(f"{n(x)},{n(y)}" for x, y in polygon) for polygon in letter_polygons(mark, size)]
    return "".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {size} {size}" width="{size}" height="{size}">\n',
        f'<defs><linearGradient id="korvex-tile" gradientUnits="userSpaceOnUse" x1="0" y1="0" '
        f'x2="{size}" y2="{size}"><stop offset="0" stop-color="{svg_colour(TILE_TOP_LEFT)}"/>'
        f'<stop offset="1" stop-color="{svg_colour(TILE_BOTTOM_RIGHT)}"/></linearGradient></defs>\n',
        f'<rect x="{n(x0)}" y="{n(y0)}" width="{n(x1 - x0)}" height="{n(y1 - y0)}" rx="{n(mark.radius)}" '
        f'fill="url(#korvex-tile)"/>\n',
        f'<g fill="{svg_colour(LETTER)}">\n',
        *(f'<polygon points="{p}"/>\n' for p in points),
        "</g>\n</svg>\n",
    ])


def main(argv):
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--output", type=pathlib.Path, default=here / "app.ico")
    group.add_argument("--check", type=pathlib.Path)
    group.add_argument("--svg", type=pathlib.Path, nargs="?", const=here / "mark.svg")
    args = parser.parse_args(argv)

    if args.svg is not None:
        args.svg.write_text(mark_svg(), encoding="ascii", newline="\n")
        return 0

    data = build()
    if args.check is not None:
        if args.check.read_bytes() != data:
            print(f"{args.check} differs from what {pathlib.Path(__file__).name} draws; "
                  f"run it again and commit the result", file=sys.stderr)
            return 1
        return 0
    args.output.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
