#!/usr/bin/env python3
"""The C++ runtime's throwing, exception, type information and thread objects
stay out of korvexapp.exe.

  cxx_runtime_test.py MAP SIZE_MAP

src/cxx_runtime.cpp takes the place of libstdc++'s throw helpers, its throw,
its terminate handler and its operator new, by their names. A compiler whose
library moves one of them, or reaches for a new one, brings the library's own
member back, with the exception classes, their strings and the demangler
behind it, and nothing else would say so. The linker's map says which members
have bytes in the executable, and which reference brought each in.
"""
import re
import runpy
import sys
import types
import unittest

MAP, SIZE_MAP = sys.argv[1:3]

# libstdc++'s members that only throw or describe a thrown exception.
KEPT_OUT = {
    "functexcept.o": "the std::__throw_* helpers",
    "eh_throw.o": "__cxa_throw and __cxa_rethrow",
    "stdexcept.o": "the exception classes of <stdexcept>",
    "cow-stdexcept.o": "the exception classes' copy-on-write strings",
    "cxx11-stdexcept.o": "the exception classes of <stdexcept>",
    "system_error.o": "std::system_error and its error categories",
    "ios_failure.o": "std::ios_base::failure",
    "cxx11-ios_failure.o": "std::ios_base::failure",
    "vterminate.o": "the terminate handler that names the exception in flight",
    "cp-demangle.o": "the demangler",
    # The program is built without type information: a class's vtable names
    # none, and the library's classes that describe types stay out.
    "tinfo.o": "std::type_info",
    "class_type_info.o": "the type information of classes",
    "si_class_type_info.o": "the type information of derived classes",
    "vmi_class_type_info.o": "the type information of classes with several bases",
    "pointer_type_info.o": "the type information of pointers",
    "function_type_info.o": "the type information of functions",
    "shared_ptr.o": "make_shared's type check with the lock pool and exceptions behind it",
}
# The C runtime's printf formatter, with its floating-point conversion: the
# program writes its few numbers itself (shell/text.h), and one swprintf or
# std::to_wstring would bring some 20 KiB back.
FORMATTER = re.compile(r"(?:^|/)libmingwex\.a\((?:lib64_libmingwex_a-)?(mingw_pformatw?\.o)\)$")
LIBRARY_MEMBER = re.compile(r"(?:^|/)(libstdc\+\+|libsupc\+\+)\.a\(([^)]+)\)$")
# winpthread, the thread library behind this compiler's std::mutex,
# std::call_once, thread-safe statics (the library's guard.o), thread_local
# (libgcc's emutls.o) and steady_clock: some 30 KiB for what Windows' own
# locks, fiber-local slots and counter do (shell/thread_primitives.h,
# src/cxx_runtime.cpp).
THREAD_LIBRARY = re.compile(r"(?:^|/)(?:libpthread|libwinpthread)\.a\(([^)]+)\)$|(?:^|/)libgcc_eh\.a\((emutls\.o)\)$")


def load_size_map():
    # tools/size-map is a script without a .py name: run it as a module.
    return types.SimpleNamespace(**runpy.run_path(SIZE_MAP, run_name="size_map"))


def library_member(path):
    found = LIBRARY_MEMBER.search(path)
    return found.group(2) if found else None


def thread_library_member(path):
    found = THREAD_LIBRARY.search(path)
    return (found.group(1) or found.group(2)) if found else None


def reasons(lines, member_of=library_member):
    """{member: "file (symbol)"} from the map's list of archive members and
    the reference that brought each in."""
    found = {}
    member = None
    for line in lines:
        if line.startswith("Discarded input sections") or line.startswith("Memory Configuration"):
            break
        if line and not line.startswith(" "):
            # The reference follows on the same line when the member's name is short.
            name, _, rest = line.partition(" ")
            member = member_of(name)
            if member and rest.strip():
                found.setdefault(member, rest.strip())
                member = None
        elif member and line.strip():
            found.setdefault(member, line.strip())
            member = None
    return found


class CxxRuntime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MAP, encoding="utf-8", errors="replace") as file:
            cls.lines = file.read().splitlines()
        cls.bytes = {}
        for _, _, size, path in load_size_map().inputs(cls.lines):
            cls.bytes[path] = cls.bytes.get(path, 0) + size

    def bytes_of(self, pattern):
        return sum(size for path, size in self.bytes.items() if re.search(pattern, path))

    def test_the_map_is_read(self):
        # Else every check below would pass on a map that reads as empty.
        self.assertGreater(self.bytes_of(r"main\.cpp\.obj$"), 0)
        # An archive member's bytes, named as the checks below name them.
        self.assertGreater(self.bytes_of(r"libz\.a\(inflate\.o\)$"), 0)

    def test_the_replacements_are_linked(self):
        self.assertGreater(self.bytes_of(r"cxx_runtime\.cpp\.obj$"), 0)

    def test_no_throwing_or_exception_member_of_the_library(self):
        why = reasons(self.lines)
        present = sorted({library_member(path) for path, size in self.bytes.items()
                          if size > 0 and library_member(path) in KEPT_OUT})
        report = [f"{member} ({KEPT_OUT[member]}), {self.bytes_of(re.escape(member) + r'[)]$'):,} bytes,"
                  f" for {why.get(member, 'a reference the map does not name')}" for member in present]
        if report:
            self.fail("in korvexapp.exe:\n  " + "\n  ".join(report))

    def test_no_thread_library(self):
        why = reasons(self.lines, thread_library_member)
        present = sorted({thread_library_member(path) for path, size in self.bytes.items()
                          if size > 0 and thread_library_member(path)})
        report = [f"{member}, brought in by {why.get(member, 'a reference the map does not name')}"
                  for member in present]
        if report:
            self.fail("winpthread in korvexapp.exe:\n  " + "\n  ".join(report))

    def test_no_printf_formatter_of_the_c_runtime(self):
        present = sorted({FORMATTER.search(path).group(1) for path, size in self.bytes.items()
                          if size > 0 and FORMATTER.search(path)})
        self.assertEqual(present, [], "the C runtime's formatter is in korvexapp.exe")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
