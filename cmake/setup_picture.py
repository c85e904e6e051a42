#!/usr/bin/env python3
"""Draws the picture on the first and last pages of the setup program: the
Korvex mark, as assets/make_icon.py draws it for the icon, on a pale field of
the brand's colour, at the size NSIS's pages show (164 x 314 pixels). Written
as a 24-bit bottom-up BMP, the format those pages load.

    setup_picture.py OUTPUT.bmp
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets"))
import make_icon  # noqa: E402

WIDTH, HEIGHT = 164, 314
MARK = 112
MARK_TOP = 56
# The tile's top colour, mixed this much into white at the top and at the bottom.
FIELD_TOP, FIELD_BOTTOM = 0.06, 0.22


def picture():
    """RGB bytes, rows top to bottom."""
    mark = make_icon.render(MARK)
    left = (WIDTH - MARK) // 2
    rows = []
    for y in range(HEIGHT):
        share = FIELD_TOP + (FIELD_BOTTOM - FIELD_TOP) * y / (HEIGHT - 1)
        field = [1.0 + (c - 1.0) * share for c in make_icon.TILE_TOP_LEFT]
        row = bytearray()
        for x in range(WIDTH):
            rgb = [make_icon.channel(c) for c in field]
            mx, my = x - left, y - MARK_TOP
            if 0 <= mx < MARK and 0 <= my < MARK:
                r, g, b, a = mark[(my * MARK + mx) * 4:(my * MARK + mx) * 4 + 4]
                rgb = [(c * a + f * (255 - a) + 127) // 255 for c, f in zip((r, g, b), rgb)]
            row += bytes(rgb)
        rows.append(bytes(row))
    return rows


def encode_bmp(rows):
    stride = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(WIDTH):
            r, g, b = row[x * 3:x * 3 + 3]
            pixels += bytes((b, g, r))
        pixels += bytes(stride - WIDTH * 3)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1] + ".partial", "wb") as out:
        out.write(encode_bmp(picture()))
    os.replace(argv[1] + ".partial", argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
