#!/usr/bin/env python3
"""cmake/webview2_sdk.py: what it says of a folder that is not the pinned SDK
package, and what it generates from a header in the SDK's MIDL layout."""
import hashlib
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
import webview2_sdk  # noqa: E402


def fake_library(version, machine=0x8664):
    """The smallest file with a PE header and a fixed version block."""
    most = version[0] << 16 | version[1]
    least = version[2] << 16 | version[3]
    data = bytearray(b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40))
    data += b"PE\0\0" + struct.pack("<H", machine) + bytes(18)
    data += struct.pack("<IIII", 0xFEEF04BD, 0x00010000, most, least)
    return bytes(data)


def make_package(folder, loader):
    for path in webview2_sdk.REQUIRED:
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        with open(os.path.join(folder, path), "wb") as file:
            file.write(loader if path == webview2_sdk.LOADER else b"")


HEADER = '''
    MIDL_INTERFACE("4d00c0d1-9434-4eb6-8078-8697a560334f")
    IFirst : public IUnknown
    {
    public:
        virtual /* [propget] */ HRESULT STDMETHODCALLTYPE get_IsVisible( 
            /* [retval][out] */ BOOL *isVisible) = 0;
        
        virtual HRESULT STDMETHODCALLTYPE add_Changed( 
            /* [in] */ IHandler *eventHandler,
            /* [out] */ EventRegistrationToken *token) = 0;
        
    };

    MIDL_INTERFACE("00000000-0000-0000-c000-000000000046")
    ISecond : public IFirst
    {
    public:
        virtual HRESULT STDMETHODCALLTYPE Close( void) = 0;
        
    };
'''


PINNED = fake_library((1, 0, 3296, 44))
# The digest these tests pin in place of Microsoft's: the stand-in library's.
PINNED_SHA256 = hashlib.sha256(PINNED).hexdigest()


class Check(unittest.TestCase):
    def problem(self, loader=None, incomplete=False):
        with tempfile.TemporaryDirectory() as folder:
            make_package(folder, loader if loader is not None else PINNED)
            if incomplete:
                os.remove(os.path.join(folder, webview2_sdk.HEADER))
            try:
                webview2_sdk.check(folder, PINNED_SHA256)
            except webview2_sdk.SdkError as error:
                return str(error)
            return None

    def test_the_pinned_version_passes_and_every_other_folder_is_named_with_its_fault(self):
        cases = [
            ({}, None),
            ({"incomplete": True}, "is not a complete Microsoft.Web.WebView2 1.0.3296.44 package: "
                                   "build/native/include/WebView2.h missing"),
            ({"loader": fake_library((1, 0, 2903, 40))},
             "holds Microsoft.Web.WebView2 1.0.2903.40; this build needs exactly 1.0.3296.44"),
            ({"loader": fake_library((1, 0, 3296, 44), machine=0x14C)}, "is not the x64 loader (machine 0x014C)"),
            ({"loader": b"MZ not a library"}, "is unreadable (not a Windows executable file)"),
        ]
        # The right version text on other bytes: only the digest tells.
        patched = PINNED[:10] + b"\xFF" + PINNED[11:]
        digest = hashlib.sha256(patched).hexdigest()
        cases.append(({"loader": patched}, f"is not Microsoft's 1.0.3296.44 loader: its SHA-256 is {digest}, "
                                            f"Microsoft's is {PINNED_SHA256}"))
        for arguments, expected in cases:
            with self.subTest(expected):
                problem = self.problem(**arguments)
                if expected is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIsNotNone(problem, "the folder passed")
                    self.assertIn(expected, problem)
                    self.assertNotIn("\n", problem)
                    self.assertTrue(problem.startswith("KORVEX_WEBVIEW2_SDK_DIR=") or
                                    webview2_sdk.LOADER in problem.split(" ", 1)[0], problem)

    def test_a_missing_folder_says_what_to_put_there(self):
        with self.assertRaisesRegex(webview2_sdk.SdkError, "is not a folder; unpack the "
                                                           "Microsoft.Web.WebView2 1.0.3296.44 package"):
            webview2_sdk.check("/nonexistent/sdk")


class Generate(unittest.TestCase):
    def test_ids_for_every_interface_and_every_inherited_method_answering_not_implemented(self):
        with tempfile.TemporaryDirectory() as folder:
            header = os.path.join(folder, "WebView2.h")
            with open(header, "w") as file:
                file.write(HEADER)
            webview2_sdk.generate(header, os.path.join(folder, "out"), ["ISecond"])
            with open(os.path.join(folder, "out", "webview2_uuids.h")) as file:
                uuids = file.read()
            with open(os.path.join(folder, "out", "webview2_unimplemented.h")) as file:
                defaults = file.read()
        self.assertIn("__CRT_UUID_DECL(IFirst, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, "
                      "0x33, 0x4f)", uuids)
        self.assertIn("__CRT_UUID_DECL(ISecond, 0x00000000, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, "
                      "0x00, 0x46)", uuids)
        body = defaults[defaults.index("class Unimplemented<ISecond>"):]
        self.assertEqual([line.strip() for line in body.splitlines()[2:5]], [
            "HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL *isVisible) override { return E_NOTIMPL; }",
            "HRESULT STDMETHODCALLTYPE add_Changed(IHandler *eventHandler, EventRegistrationToken *token) "
            "override { return E_NOTIMPL; }",
            "HRESULT STDMETHODCALLTYPE Close(void) override { return E_NOTIMPL; }",
        ])

    def test_an_interface_the_header_lacks_is_an_error(self):
        with tempfile.TemporaryDirectory() as folder:
            header = os.path.join(folder, "WebView2.h")
            with open(header, "w") as file:
                file.write(HEADER)
            with self.assertRaisesRegex(webview2_sdk.SdkError, "does not declare IThird"):
                webview2_sdk.generate(header, os.path.join(folder, "out"), ["IThird"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
