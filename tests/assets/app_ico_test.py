#!/usr/bin/env python3
"""assets/app.ico: the committed bytes are what make_icon.py writes, and the file
is laid out as the shell's icon group and the program's decoder expect.

    app_ico_test.py ASSETS_DIR [unittest options]
"""

import pathlib
import struct
import sys
import unittest
import zlib

ASSETS = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "assets")
sys.path.insert(0, str(ASSETS))
import make_icon  # noqa: E402  (found through ASSETS)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Pixel size and payload bytes; a PNG's size depends on the artwork (None).
EXPECTED = [(256, None), (128, None), (64, None), (48, None), (32, 4264), (24, 2440), (16, 1128)]
PNG_SIZES = {256, 128, 64, 48}


def entries(data):
    reserved, kind, count = struct.unpack_from("<HHH", data)
    return (reserved, kind, count), [struct.unpack_from("<BBBBHHII", data, 6 + 16 * i) for i in range(count)]


def png_pixels(payload):
    """RGBA rows of an 8-bit RGBA PNG whose rows use filter 0 or 2 (what the script writes)."""
    assert payload.startswith(PNG_SIGNATURE)
    at, idat, header = 8, b"", None
    while at < len(payload):
        length, kind = struct.unpack_from(">I4s", payload, at)
        body = payload[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height = header[:2]
    raw, stride, rows, previous = zlib.decompress(idat), header[0] * 4, [], bytes(header[0] * 4)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        if kind == 2:
            row = bytes((row[i] + previous[i]) & 0xFF for i in range(stride))
        else:
            assert kind == 0, kind
        rows.append(row)
        previous = row
    return header, rows


def dib_pixel(payload, size, x, y):
    """Red, green, blue, alpha of picture pixel (x, y), counted from the top, and its mask bit."""
    colour = 40 + (size - 1 - y) * size * 4 + x * 4
    b, g, r, a = payload[colour:colour + 4]
    mask_stride = (size + 31) // 32 * 4
    mask = 40 + size * size * 4 + (size - 1 - y) * mask_stride + x // 8
    return (r, g, b, a), bool(payload[mask] & (0x80 >> (x % 8)))


class AppIco(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = (ASSETS / "app.ico").read_bytes()
        cls.header, cls.entries = entries(cls.data)

    def payload(self, index):
        entry = self.entries[index]
        return self.data[entry[7]:entry[7] + entry[6]]

    def test_committed_file_is_what_the_script_draws(self):
        self.assertTrue(self.data == make_icon.build(),
                        "assets/app.ico is stale: run assets/make_icon.py and commit the result")

    def test_directory_holds_seven_32_bit_images_largest_first(self):
        self.assertEqual(self.header, (0, 1, 7))
        end = 6 + 16 * 7
        for entry, (size, payload_bytes) in zip(self.entries, EXPECTED):
            with self.subTest(size=size):
                width, height, colours, reserved, planes, bits, length, offset = entry
                self.assertEqual((width, height), (size % 256, size % 256))
                self.assertEqual((colours, reserved, planes, bits), (0, 0, 1, 32))
                if payload_bytes is not None:
                    self.assertEqual(length, payload_bytes)
                self.assertEqual(offset, end, "payloads follow each other without gaps")
                end = offset + length
        self.assertEqual(end, len(self.data))

    def test_the_large_sizes_are_rgba_pngs_and_the_small_ones_bitmaps_with_a_mask(self):
        for index, (size, _) in enumerate(EXPECTED):
            with self.subTest(size=size):
                payload = self.payload(index)
                if size in PNG_SIZES:
                    header, rows = png_pixels(payload)
                    self.assertEqual(header, (size, size, 8, 6, 0, 0, 0))
                    self.assertEqual(len(rows), size)
                else:
                    self.assertFalse(payload.startswith(PNG_SIGNATURE))
                    fields = struct.unpack_from("<IiiHHIIiiII", payload)
                    self.assertEqual(fields[:6], (40, size, 2 * size, 1, 32, 0))

    def pixels(self, index, size):
        """pixel(x, y) -> (red, green, blue, alpha), and for a bitmap its mask bit (None for a PNG)."""
        payload = self.payload(index)
        if size not in PNG_SIZES:
            return lambda x, y: dib_pixel(payload, size, x, y)
        _, rows = png_pixels(payload)
        return lambda x, y: (tuple(rows[y][x * 4:x * 4 + 4]), None)

    def test_every_size_has_transparent_corners_and_an_opaque_white_letter(self):
        for index, (size, _) in enumerate(EXPECTED):
            with self.subTest(size=size):
                pixel = self.pixels(index, size)
                masked_if_bitmap = None if size in PNG_SIZES else True
                unmasked_if_bitmap = None if size in PNG_SIZES else False
                for x, y in [(0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)]:
                    self.assertEqual(pixel(x, y), ((0, 0, 0, 0), masked_if_bitmap))
                # The middle of the stem, a third of the way in, is white and unmasked.
                stem = pixel(int(size * 0.34), size // 2)
                self.assertEqual(stem, ((255, 255, 255, 255), unmasked_if_bitmap))
                tile = pixel(size // 2, size // 8 + 1)
                self.assertEqual(tile[0][3], 255, "the tile is opaque")
                self.assertEqual(tile[1], unmasked_if_bitmap)
                self.assertGreater(tile[0][2], tile[0][0], "a blue-violet tile")
                if size in PNG_SIZES:
                    continue
                # Only fully transparent pixels are masked, so soft edges survive a reader
                # that applies the mask.
                for y in range(size):
                    for x in range(size):
                        (_, _, _, alpha), masked = pixel(x, y)
                        self.assertEqual(masked, alpha == 0, (x, y))

    def test_a_png_holds_the_same_picture_a_bitmap_would(self):
        # The script draws every size once; how it is stored must not change it.
        for index, (size, _) in enumerate(EXPECTED):
            if size not in PNG_SIZES:
                continue
            with self.subTest(size=size):
                _, rows = png_pixels(self.payload(index))
                self.assertEqual(b"".join(rows), make_icon.render(size))


if __name__ == "__main__":
    unittest.main()
