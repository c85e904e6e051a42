"""Reads the target and the working folder of a Windows shortcut (.lnk): the
header, the optional item id list, the link info with the target's local
path, then the counted strings in their fixed order."""
import struct

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = (
    1 << bit for bit in range(8))
HEADER_SIZE = 0x4C


def _c_string(data, offset, wide):
    if wide:
        end = offset
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le")
    return data[offset:data.index(b"\0", offset)].decode("latin-1")


def read(path):
    """{'target', 'working_dir', 'arguments', 'icon'} of the shortcut at path."""
    with open(path, "rb") as f:
        data = f.read()
    size, = struct.unpack_from("<I", data, 0)
    if size != HEADER_SIZE:
        raise ValueError(f"{path}: not a shell link")
    flags, = struct.unpack_from("<I", data, 20)
    offset = HEADER_SIZE
    if flags & HAS_ID_LIST:
        id_list_size, = struct.unpack_from("<H", data, offset)
        offset += 2 + id_list_size
    result = {"target": None, "working_dir": None, "arguments": None, "icon": None}
    if flags & HAS_LINK_INFO:
        info_size, header_size, info_flags, _, base_offset, _, suffix_offset = struct.unpack_from(
            "<7I", data, offset)
        if info_flags & 1:  # VolumeIDAndLocalBasePath
            if header_size >= 0x24:
                base_wide, suffix_wide = struct.unpack_from("<2I", data, offset + 28)
                result["target"] = (_c_string(data, offset + base_wide, True)
                                    + _c_string(data, offset + suffix_wide, True))
            else:
                result["target"] = (_c_string(data, offset + base_offset, False)
                                    + _c_string(data, offset + suffix_offset, False))
        offset += info_size
    wide = bool(flags & IS_UNICODE)
    for flag, key in ((HAS_NAME, None), (HAS_RELATIVE_PATH, None), (HAS_WORKING_DIR, "working_dir"),
                      (HAS_ARGUMENTS, "arguments"), (HAS_ICON, "icon")):
        if not flags & flag:
            continue
        count, = struct.unpack_from("<H", data, offset)
        offset += 2
        length = count * (2 if wide else 1)
        text = data[offset:offset + length]
        offset += length
        if key:
            # Wine counts the terminating null too; Windows does not.
            result[key] = (text.decode("utf-16-le") if wide else text.decode("latin-1")).rstrip("\0")
    return result
