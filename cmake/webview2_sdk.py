#!/usr/bin/env python3
"""The WebView2 SDK package the build uses: checks an unpacked package,
downloads the pinned one, and writes what MinGW-w64 needs on top of its header.

  webview2_sdk.py check DIR
  webview2_sdk.py fetch DIR
  webview2_sdk.py generate HEADER OUT_DIR [INTERFACE ...]
  webview2_sdk.py version DLL

`check` and `fetch` print one line and exit with 1 when the folder is not the
pinned package: every file it needs, and Microsoft's very loader, byte for byte. `generate` writes into OUT_DIR:
  mingw/EventToken.h        the header name the SDK includes, which MinGW spells in lower case
  webview2_uuids.h          a __CRT_UUID_DECL for every interface of HEADER: MinGW ignores
                            the ids that MIDL_INTERFACE carries
  webview2_unimplemented.h  Unimplemented<I> for each INTERFACE named: every method of I and
                            of the interfaces it extends, answering E_NOTIMPL
"""
import hashlib
import io
import os
import re
import shutil
import struct
import sys
import urllib.request
import zipfile

PACKAGE = "Microsoft.Web.WebView2"
VERSION = "1.0.3296.44"
HEADER = "build/native/include/WebView2.h"
LOADER = "build/native/x64/WebView2Loader.dll"
IMPORT_LIBRARY = "build/native/x64/WebView2Loader.dll.lib"
LICENSE = "LICENSE.txt"
REQUIRED = (HEADER, LOADER, IMPORT_LIBRARY, LICENSE)
# The loader is code that runs and ships: a package, given or downloaded, is
# only used when its loader is the very file Microsoft signed for this version.
# Its version resource alone would pass a patched copy.
LOADER_SHA256 = "1f278c2c6796ce1a08f8cc5fc90efbcc87c6136179287c9edf19946991ea429b"
NUGET = "https://api.nuget.org/v3-flatcontainer/microsoft.web.webview2/{0}/microsoft.web.webview2.{0}.nupkg"


class SdkError(Exception):
    pass


def pe_file_version(data):
    """The file version in a PE file's version resource, and its machine."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise SdkError("not a Windows executable file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SdkError("not a Windows executable file")
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0 or at + 16 > len(data):
        raise SdkError("no version resource")
    most, least = struct.unpack_from("<II", data, at + 8)
    version = f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"
    return version, machine


def check(folder, loader_sha256=LOADER_SHA256):
    name = f"KORVEX_WEBVIEW2_SDK_DIR={folder}"
    if not os.path.isdir(folder):
        raise SdkError(f"{name} is not a folder; unpack the {PACKAGE} {VERSION} package there")
    missing = [path for path in REQUIRED if not os.path.isfile(os.path.join(folder, path))]
    if missing:
        raise SdkError(f"{name} is not a complete {PACKAGE} {VERSION} package: {', '.join(missing)} missing")
    loader = os.path.join(folder, LOADER)
    with open(loader, "rb") as file:
        data = file.read()
    try:
        version, machine = pe_file_version(data)
    except SdkError as error:
        raise SdkError(f"{name}: {LOADER} is unreadable ({error})") from None
    if machine != 0x8664:
        raise SdkError(f"{name}: {LOADER} is not the x64 loader (machine 0x{machine:04X})")
    if version != VERSION:
        raise SdkError(f"{name} holds {PACKAGE} {version}; this build needs exactly {VERSION}")
    digest = hashlib.sha256(data).hexdigest()
    if digest != loader_sha256:
        raise SdkError(f"{loader} is not Microsoft's {VERSION} loader: its SHA-256 is {digest}, "
                       f"Microsoft's is {loader_sha256}")


def fetch(folder):
    url = NUGET.format(VERSION)
    try:
        with urllib.request.urlopen(url, timeout=20) as response:
            package = response.read()
    except OSError as error:
        raise SdkError(f"cannot download {PACKAGE} {VERSION} ({error}); unpack that package yourself "
                       f"and set KORVEX_WEBVIEW2_SDK_DIR to its folder") from None
    staging = folder + ".partial"
    shutil.rmtree(staging, ignore_errors=True)
    with zipfile.ZipFile(io.BytesIO(package)) as archive:
        for path in REQUIRED:
            target = os.path.join(staging, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(archive.read(path))
    try:
        check(staging)
    except SdkError as error:
        shutil.rmtree(staging, ignore_errors=True)
        raise SdkError(f"the downloaded package is refused, nothing was installed: {error}") from None
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(staging, folder)


# --- What MinGW-w64 needs on top of the header ---

INTERFACE = re.compile(
    r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
    re.S)
METHOD = re.compile(r"virtual\s+(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;", re.S)
COMMENT = re.compile(r"/\*.*?\*/", re.S)


def interfaces(text):
    """Name -> (uuid, base, [(return type, name, parameters)]), in the header's order."""
    found = {}
    for uuid, name, base, body in INTERFACE.findall(text):
        body = COMMENT.sub(" ", body)
        methods = [(result, method, " ".join(parameters.split()))
                   for result, method, parameters in METHOD.findall(body)]
        found[name] = (uuid.lower(), base, methods)
    return found


def uuid_declaration(name, uuid):
    parts = uuid.split("-")
    tail = parts[3] + parts[4]
    numbers = [f"0x{parts[0]}", f"0x{parts[1]}", f"0x{parts[2]}"]
    numbers += [f"0x{tail[i:i + 2]}" for i in range(0, 16, 2)]
    return f"__CRT_UUID_DECL({name}, {', '.join(numbers)})"


def all_methods(found, name):
    chain = []
    while name in found:
        chain.append(name)
        name = found[name][1]
    methods = []
    for link in reversed(chain):
        methods += found[link][2]
    return methods


def generate(header, out_dir, wanted):
    with open(header, encoding="utf-8", errors="replace") as file:
        found = interfaces(file.read())
    if not found:
        raise SdkError(f"{header} declares no interfaces")
    unknown = [name for name in wanted if name not in found]
    if unknown:
        raise SdkError(f"{header} does not declare {', '.join(unknown)}")
    os.makedirs(out_dir, exist_ok=True)
    notice = "// Generated by cmake/webview2_sdk.py from the WebView2 SDK header in use; not edited by hand.\n"

    # In a folder of its own, searched for MinGW only; include_next also finds
    # MinGW's header where file names ignore case.
    os.makedirs(os.path.join(out_dir, "mingw"), exist_ok=True)
    write(os.path.join(out_dir, "mingw", "EventToken.h"),
          notice + "#pragma once\n#include_next <eventtoken.h>\n")

    lines = [notice, "#pragma once\n", "#ifdef __MINGW32__"]
    lines += [uuid_declaration(name, uuid) for name, (uuid, _, _) in found.items()]
    lines.append("#endif\n")
    write(os.path.join(out_dir, "webview2_uuids.h"), "\n".join(lines))

    lines = [notice, "#pragma once\n", "#include <WebView2.h>\n",
             "// Only the interface's method list matters here, not the parameters.",
             "#if defined(__GNUC__)", "#pragma GCC diagnostic push",
             '#pragma GCC diagnostic ignored "-Wunused-parameter"', "#elif defined(_MSC_VER)",
             "#pragma warning(push)", "#pragma warning(disable : 4100)", "#endif\n",
             "template <typename Interface>", "class Unimplemented;\n"]
    for name in wanted:
        lines.append(f"template <>\nclass Unimplemented<{name}> : public {name} {{\n public:")
        for result, method, parameters in all_methods(found, name):
            lines.append(f"  {result} STDMETHODCALLTYPE {method}({parameters}) override {{ return E_NOTIMPL; }}")
        lines.append("};\n")
    lines += ["#if defined(__GNUC__)", "#pragma GCC diagnostic pop", "#elif defined(_MSC_VER)",
              "#pragma warning(pop)", "#endif\n"]
    write(os.path.join(out_dir, "webview2_unimplemented.h"), "\n".join(lines))


def write(path, text):
    # Unchanged files keep their time, so a new configure rebuilds nothing.
    try:
        with open(path, encoding="utf-8") as file:
            if file.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "check":
            check(argv[2])
        elif len(argv) == 3 and argv[1] == "fetch":
            fetch(argv[2])
        elif len(argv) >= 4 and argv[1] == "generate":
            generate(argv[2], argv[3], argv[4:])
        elif len(argv) == 3 and argv[1] == "version":
            with open(argv[2], "rb") as file:
                print(pe_file_version(file.read())[0])
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    except (SdkError, OSError, zipfile.BadZipFile, KeyError) as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
