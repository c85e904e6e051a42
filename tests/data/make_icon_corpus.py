#!/usr/bin/env python3
"""Writes the seed corpus of the icon decoder's fuzz target into icon-corpus/.

Small files, one for each payload form the decoder knows: PNG of every colour
type (accepted and refused), interlaced and not; DIB of every header size,
bit count and compression, with and without an AND mask; multi-entry and
cursor files. The output is a pure function of this script.

    make_icon_corpus.py    rewrites icon-corpus/ beside this script
"""

import pathlib
import random
import struct
import zlib

OUT = pathlib.Path(__file__).resolve().parent / "icon-corpus"
rng = random.Random(4)


def rand_bytes(n):
    return bytes(rng.randrange(256) for _ in range(n))


# ------------------------------------------------------------------ ICO

def ico(entries, kind=1):
    """entries: (width, height, bit_count, payload); stored sizes 256 become 0."""
    head = struct.pack("<HHH", 0, kind, len(entries))
    offset = 6 + 16 * len(entries)
    table, data = b"", b""
    for w, h, bits, payload in entries:
        table += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bits, len(payload), offset)
        offset += len(payload)
        data += payload
    return head + table + data


# ------------------------------------------------------------------ PNG

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def channels(colour):
    return {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]


def passes(w, h, interlaced):
    if not interlaced:
        return [(w, h)]
    grid = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = []
    for x0, y0, dx, dy in grid:
        pw = (w - x0 + dx - 1) // dx if w > x0 else 0
        ph = (h - y0 + dy - 1) // dy if h > y0 else 0
        if pw and ph:
            out.append((pw, ph))
    return out


def scanlines(w, h, colour, depth, interlaced, palette_size=None):
    raw = b""
    filt = 0
    for pw, ph in passes(w, h, interlaced):
        row = (pw * channels(colour) * depth + 7) // 8
        for _ in range(ph):
            if palette_size:
                data = bytes(rng.randrange(256) & ((1 << depth) - 1) if depth == 8 else rng.randrange(256)
                             for _ in range(row))
                if depth == 8:
                    data = bytes(b % palette_size for b in data)
            else:
                data = rand_bytes(row)
            raw += bytes([filt % 5]) + data
            filt += 1
    return raw


def png(w, h, colour, depth, interlaced=False, plte=None, trns=None, text_after=False):
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, int(interlaced)))
    if plte is not None:
        out += chunk(b"PLTE", plte)
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += chunk(b"tEXt", b"k\0v")
    out += chunk(b"IDAT", zlib.compress(scanlines(w, h, colour, depth, interlaced, plte and len(plte) // 3), 9))
    if text_after:
        out += chunk(b"tIME", b"\x07\xe9\x01\x02\x03\x04\x05")
    return out + chunk(b"IEND", b"")


# ------------------------------------------------------------------ DIB

def dib(w, h, bits, compression=0, header=40, colours_used=0, palette=b"", pixels=b"", mask=True, masks=()):
    stored_h = 2 * h
    if header == 12:
        head = struct.pack("<IHHHH", 12, w, stored_h, 1, bits)
    else:
        head = struct.pack("<IiiHHIIiiII", header, w, stored_h, 1, bits, compression, 0, 0, 0, colours_used, 0)
        extra = b"".join(struct.pack("<I", m) for m in masks)
        if header == 40:
            head += extra if compression == 3 else b""
        else:
            head = (head + extra).ljust(header, b"\0")[:header]
    stride = ((w * bits + 31) // 32) * 4
    if not pixels and compression in (0, 3):
        pixels = rand_bytes(stride * h)
    and_mask = rand_bytes(((w + 31) // 32) * 4 * h) if mask else b""
    return head + palette + pixels + and_mask


def palette(n, entry=4):
    return rand_bytes(entry * n)


def write(name, data):
    (OUT / name).write_bytes(data)


def main():
    OUT.mkdir(exist_ok=True)
    for old in OUT.glob("*.ico"):
        old.unlink()
    # PNG payloads
    write("png-rgba.ico", ico([(4, 4, 32, png(4, 4, 6, 8))]))
    write("png-rgba-interlaced.ico", ico([(9, 9, 32, png(9, 9, 6, 8, True))]))
    write("png-rgb-trns.ico", ico([(5, 3, 32, png(5, 3, 2, 8, trns=b"\0\1\0\2\0\3"))]))
    for depth in (1, 2, 4, 8):
        n = min(1 << depth, 6)
        write(f"png-palette{depth}-trns.ico",
              ico([(7, 5, 32, png(7, 5, 3, depth, depth == 4, plte=palette(n, 3), trns=rand_bytes(n - 1)))]))
    write("png-palette-no-trns.ico", ico([(3, 3, 32, png(3, 3, 3, 8, plte=palette(4, 3)))]))
    write("png-grey.ico", ico([(3, 3, 32, png(3, 3, 0, 8))]))
    write("png-grey-alpha.ico", ico([(3, 3, 32, png(3, 3, 4, 8))]))
    write("png-rgba16.ico", ico([(2, 2, 32, png(2, 2, 6, 16))]))
    write("png-rgb-no-trns.ico", ico([(3, 3, 32, png(3, 3, 2, 8))]))
    # DIB payloads: every header size and form
    write("dib-core-1.ico", ico([(8, 2, 1, dib(8, 2, 1, header=12, palette=palette(2, 3)))]))
    write("dib-core-4.ico", ico([(4, 2, 4, dib(4, 2, 4, header=12, palette=palette(16, 3)))]))
    write("dib-core-8.ico", ico([(3, 2, 8, dib(3, 2, 8, header=12, palette=palette(256, 3)))]))
    write("dib-core-24.ico", ico([(3, 2, 24, dib(3, 2, 24, header=12))]))
    write("dib-1.ico", ico([(9, 3, 1, dib(9, 3, 1, palette=palette(2)))]))
    write("dib-2.ico", ico([(5, 3, 2, dib(5, 3, 2, palette=palette(4)))]))
    write("dib-4-used3.ico", ico([(5, 3, 4, dib(5, 3, 4, colours_used=3, palette=palette(3)))]))
    write("dib-8.ico", ico([(3, 3, 8, dib(3, 3, 8, colours_used=16, palette=palette(16)))]))
    write("dib-16.ico", ico([(3, 3, 16, dib(3, 3, 16))]))
    write("dib-24.ico", ico([(3, 3, 24, dib(3, 3, 24))]))
    write("dib-32.ico", ico([(3, 3, 32, dib(3, 3, 32))]))
    write("dib-32-no-mask.ico", ico([(3, 3, 32, dib(3, 3, 32, mask=False))]))
    rle8 = bytes([2, 1, 1, 2, 0, 0, 0, 3, 0, 1, 2, 0, 0, 0, 0, 2, 1, 0, 1, 3, 0, 0, 0, 1])
    write("dib-rle8.ico", ico([(3, 3, 8, dib(3, 3, 8, 1, colours_used=4, palette=palette(4), pixels=rle8))]))
    rle4 = bytes([4, 0x12, 0, 0, 0, 2, 1, 0, 0, 3, 0x20, 0x10, 0, 0, 3, 0x33, 0, 1])
    write("dib-rle4.ico", ico([(4, 3, 4, dib(4, 3, 4, 2, colours_used=4, palette=palette(4), pixels=rle4))]))
    write("dib-bitfields16.ico", ico([(3, 3, 16, dib(3, 3, 16, 3, masks=(0xF800, 0x07E0, 0x001F)))]))
    write("dib-bitfields32.ico", ico([(3, 3, 32, dib(3, 3, 32, 3, masks=(0xFF0000, 0xFF00, 0xFF)))]))
    write("dib-v2-bitfields.ico", ico([(2, 2, 32, dib(2, 2, 32, 3, header=52, masks=(0xFF, 0xFF00, 0xFF0000)))]))
    write("dib-v3-alpha.ico",
          ico([(2, 2, 32, dib(2, 2, 32, 3, header=56, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))]))
    write("dib-v4-4444.ico", ico([(3, 2, 16, dib(3, 2, 16, 3, header=108, masks=(0xF00, 0xF0, 0xF, 0xF000)))]))
    top_down = bytearray(dib(2, 2, 24, header=124))
    struct.pack_into("<i", top_down, 8, -4)
    write("dib-v5-top-down.ico", ico([(2, 2, 24, bytes(top_down))]))
    # Containers
    write("multi.ico", ico([(4, 4, 32, png(4, 4, 6, 8)), (3, 3, 24, dib(3, 3, 24)), (2, 2, 8,
                            dib(2, 2, 8, colours_used=2, palette=palette(2)))]))
    write("cursor.ico", ico([(3, 3, 24, dib(3, 3, 24))], kind=2))
    write("png-256.ico", ico([(256, 256, 32, png(256, 1, 6, 8))]))  # a dimension mismatch
    # Past the reader's 8 KiB buffer: a large DIB first, the chosen PNG after it.
    write("beyond-buffer.ico", ico([(64, 64, 24, dib(64, 64, 24)), (4, 4, 32, png(4, 4, 6, 8, text_after=True))]))


if __name__ == "__main__":
    main()
