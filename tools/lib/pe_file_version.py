#!/usr/bin/env python3
"""Writes another version into a copy of the stand-in runtime's library.

    pe_file_version.py LIBRARY VERSION

VERSION is four numbers, e.g. 120.0.2210.144. The library's version block
(standin/webview2/version.rc) is changed in place: the file and product
versions of its fixed part, and its FileVersion and ProductVersion texts,
which are padded for this. Only the resource section is touched; the file is
read back and checked before the tool says it is done.
"""
import struct
import sys

FIXED_SIGNATURE = struct.pack("<I", 0xFEEF04BD)
TEXT_WIDTH = 24  # characters the version texts are padded to


def sections(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(count):
        entry = table + 40 * i
        name = image[entry:entry + 8].rstrip(b"\0")
        raw_size, raw_offset = struct.unpack_from("<II", image, entry + 16)
        yield name, raw_offset, raw_size


def resource_section(image):
    for name, offset, size in sections(image):
        if name == b".rsrc":
            return offset, offset + size
    raise ValueError("no resource section")


def parse_version(text):
    parts = text.split(".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) < 65536 for p in parts):
        raise ValueError(f"not a version of four numbers: {text}")
    return [int(p) for p in parts]


def padded(text):
    return (text + "\0" * (TEXT_WIDTH - len(text))).encode("utf-16-le")


def current_text(image, start, end, key):
    """The text of the version block's value `key`, as stored (padded)."""
    marker = (key + "\0").encode("utf-16-le")
    at = image.find(marker, start, end)
    if at < 0:
        raise ValueError(f"no {key} in the version block")
    value = at + len(marker)
    value += value % 4  # values start on a 32-bit boundary
    return value


def write_version(image, version):
    start, end = resource_section(image)
    fixed = image.find(FIXED_SIGNATURE, start, end)
    if fixed < 0:
        raise ValueError("no fixed version information")
    a, b, c, d = parse_version(version)
    struct.pack_into("<IIII", image, fixed + 8, a << 16 | b, c << 16 | d, a << 16 | b, c << 16 | d)
    if len(version) >= TEXT_WIDTH:
        raise ValueError("version text too long")
    for key in ("FileVersion", "ProductVersion"):
        value = current_text(image, start, end, key)
        image[value:value + 2 * TEXT_WIDTH] = padded(version)


def read_version(image):
    start, end = resource_section(image)
    fixed = image.find(FIXED_SIGNATURE, start, end)
    ms, ls = struct.unpack_from("<II", image, fixed + 8)
    numbers = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    texts = []
    for key in ("FileVersion", "ProductVersion"):
        value = current_text(image, start, end, key)
        texts.append(image[value:value + 2 * TEXT_WIDTH].decode("utf-16-le").rstrip("\0"))
    return numbers, texts


def main():
    if len(sys.argv) != 3:
        print("usage: pe_file_version.py LIBRARY VERSION", file=sys.stderr)
        return 2
    path, version = sys.argv[1], sys.argv[2]
    try:
        with open(path, "rb") as f:
            image = bytearray(f.read())
        write_version(image, version)
        with open(path, "wb") as f:
            f.write(image)
        with open(path, "rb") as f:
            numbers, texts = read_version(bytearray(f.read()))
    except (OSError, ValueError) as failure:
        print(f"pe_file_version.py: {path}: {failure}", file=sys.stderr)
        return 1
    if numbers != version or texts != [version, version]:
        print(f"pe_file_version.py: {path} reads back as {numbers} {texts}, not {version}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
