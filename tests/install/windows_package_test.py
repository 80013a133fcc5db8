#!/usr/bin/env python3
"""The Windows packager on small programs made for it with the mingw-w64
toolchain: which DLLs it ships (the imports of imports included, Windows' own
left out, an API set of Windows too), that it stops on an import it cannot
find or a file whose licence it cannot tell, which licence a part is shipped
under and the licence texts its notice refers to, and that the same inputs
make the same zip.

usage: windows_package_test.py   (needs g++-mingw-w64-x86-64-posix and ninja)"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGER = os.path.join(HERE, "..", "..", "scripts", "windows-package.py")
GCC, GXX = "x86_64-w64-mingw32-gcc-posix", "x86_64-w64-mingw32-g++-posix"

SOURCES = {
    "b.c": "__declspec(dllexport) int b(void) { return 2; }\n",
    "a.c": "int b(void);\n__declspec(dllexport) int a(void) { return b() + 1; }\n",
    "app.c": "#include <stdio.h>\nint a(void);\nint main(void) { printf(\"%d\\n\", a()); }\n",
    "cxx.cpp": "#include <iostream>\nint main() { std::cout << \"hi\\n\"; }\n",
    "lost.c": "int c(void);\nint main(void) { return c(); }\n",
    "c.c": "__declspec(dllexport) int c(void) { return 3; }\n",
    "vendored.c": "#include \"vendored.h\"\nint main(void) { return VENDORED; }\n",
    # Imports an API set of Windows (api-ms-win-core-winrt-l1-1-0.dll), which
    # the toolchain names in an umbrella library rather than one of its own.
    "winrt.c": "long RoInitialize(int);\nint main(void) { return (int)RoInitialize(1); }\n",
}
# A notice that leaves its licence's text to Debian's common licences, as
# most copyright files do; GPL is a link to GPL-3 there.
INNER_NOTICE = ("Inner notice. See /usr/share/common-licenses/Apache-2.0 and, once more,\n"
                "/usr/share/common-licenses/Apache-2.0. Or /usr/share/common-licenses/GPL.\n")

# a.dll and b.dll lie in dlls/, which is searched; c.dll in hidden/, which
# is not. vendored.h comes from deps/, what a build takes from others.
BUILD_NINJA = f"""
rule cc
  command = {GCC} -MD -MF $out.d -I../deps/include -c $in -o $out
  deps = gcc
  depfile = $out.d
rule cxx
  command = {GXX} -MD -MF $out.d -c $in -o $out
  deps = gcc
  depfile = $out.d
rule link
  command = {GCC} $in $flags -o $out
rule linkxx
  command = {GXX} $in -o $out
"""
for name in ("b", "a", "app", "lost", "c", "vendored", "winrt"):
    BUILD_NINJA += f"build {name}.obj: cc ../{name}.c\n"
BUILD_NINJA += """build cxx.obj: cxx ../cxx.cpp
build dlls/b.dll: link b.obj
  flags = -shared
build dlls/a.dll: link a.obj dlls/b.dll
  flags = -shared
build hidden/c.dll: link c.obj
  flags = -shared
build app.exe: link app.obj dlls/a.dll
build lost.exe: link lost.obj hidden/c.dll
build cxx.exe: linkxx cxx.obj
build vendored.exe: link vendored.obj
build winrt.exe: link winrt.obj
  flags = -lruntimeobject
"""


class Fixture:
    """A source folder with a LICENSE and a README, and its build."""

    def __init__(self, root):
        self.source = os.path.join(root, "source")
        self.build = os.path.join(self.source, "build")
        self.deps = os.path.join(self.source, "deps")
        os.makedirs(os.path.join(self.deps, "include"))
        os.makedirs(self.build)
        for name, text in SOURCES.items():
            self.write(os.path.join(self.source, name), text)
        self.write(os.path.join(self.deps, "include", "vendored.h"), "#define VENDORED 0\n")
        self.write(os.path.join(self.deps, "COPYING"), "Vendored licence text\n")
        self.write(os.path.join(self.deps, "COPYING.inner"), INNER_NOTICE)
        self.write(os.path.join(self.source, "LICENSE"), "Own licence text\n")
        self.write(os.path.join(self.source, "readme.txt"), "Unpack @FOLDER@.\nRun it.\n")
        self.write(os.path.join(self.build, "build.ninja"), BUILD_NINJA)
        made = subprocess.run(["ninja", "-C", self.build], capture_output=True, text=True)
        if made.returncode != 0:
            raise RuntimeError(f"the fixtures did not build:\n{made.stdout}{made.stderr}")

    @staticmethod
    def write(path, text):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def package(self, out, programs, search=(), origins=()):
        words = [sys.executable, PACKAGER, "--build", self.build, "--source", self.source,
                 "--out", out, "--readme", os.path.join(self.source, "readme.txt"),
                 "--compiler", GXX, "--deps", self.deps]
        for program in programs:
            words += ["--program", program.format(build=self.build)]
        for folder in search:
            words += ["--search", os.path.join(self.build, folder)]
        for name, path, *notice in origins:
            words += ["--origin", name, os.path.join(self.source, path),
                      os.path.join(self.deps, notice[0] if notice else "COPYING")]
        return subprocess.run(words, capture_output=True, text=True)


class Packager(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quorvel-winpkg-")
        cls.fixture = Fixture(cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def zip_of(self, programs, search=(), origins=(), name="quorvel-9.9-windows-x64.zip"):
        out = os.path.join(tempfile.mkdtemp(dir=self.root), name)
        result = self.fixture.package(out, programs, search, origins)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def test_ships_what_is_loaded_and_nothing_of_windows(self):
        cases = [
            # The compiler's runtime, and the thread library it loads in turn.
            (["cxx.exe"], (), ["cxx.exe", "libgcc_s_seh-1.dll", "libstdc++-6.dll",
                               "libwinpthread-1.dll"]),
            # A DLL of the build that loads another: b.dll only through a.dll.
            (["app.exe"], ["dlls"], ["a.dll", "app.exe", "b.dll"]),
            # Two programs share what both load; a program goes where it is told.
            (["app.exe", "cxx.exe=tools/cxx.exe"], ["dlls"],
             ["a.dll", "app.exe", "b.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll",
              "libwinpthread-1.dll", "tools/cxx.exe"]),
            # A DLL made elsewhere, shipped as a plugin is: named by its path.
            (["app.exe", "{build}/hidden/c.dll=plugins/c.dll"], ["dlls"],
             ["a.dll", "app.exe", "b.dll", "plugins/c.dll"]),
            # An API set is Windows' own.
            (["winrt.exe"], (), ["winrt.exe"]),
        ]
        for programs, search, binaries in cases:
            with self.subTest(programs=programs):
                with zipfile.ZipFile(self.zip_of(programs, search)) as archive:
                    names = archive.namelist()
                top = "quorvel-9.9-windows-x64/"
                self.assertTrue(all(n.startswith(top) for n in names), names)
                self.assertEqual(sorted(n[len(top):] for n in names),
                                 sorted(binaries + ["LICENSE.txt", "README.txt"]))

    def test_stops_where_the_zip_would_be_wrong(self):
        cases = [
            (["lost.exe"], ["dlls"], (), "c.dll is loaded at run time"),
            # A header of what the build took from others, with no licence named.
            (["vendored.exe"], (), (), "vendored.h"),
        ]
        for programs, search, origins, said in cases:
            with self.subTest(programs=programs):
                out = os.path.join(tempfile.mkdtemp(dir=self.root), "q-1-windows-x64.zip")
                result = self.fixture.package(out, programs, search, origins)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(os.listdir(os.path.dirname(out)), [])

    def test_licences_follow_what_went_in(self):
        cases = [
            # The compiler's runtime DLLs, and the startup objects linked in.
            (["cxx.exe"], (), ["gcc-mingw-w64-x86-64-posix-runtime: libgcc_s_seh-1.dll, "
                               "libstdc++-6.dll"], ["mingw-w64-x86-64-dev: ", "crt2.o"]),
            # What a program took from the build's others, by the name given.
            (["vendored.exe"], [("Vendored", "deps/include")], ["Vendored: headers"],
             ["Vendored licence text\r\n"]),
        ]
        for programs, origins, heads, within in cases:
            with self.subTest(programs=programs):
                with zipfile.ZipFile(self.zip_of(programs, origins=origins)) as archive:
                    text = archive.read("quorvel-9.9-windows-x64/LICENSE.txt").decode()
                self.assertTrue(text.startswith("Own licence text\r\n"), text[:200])
                lines = text.split("\r\n")
                for head in heads:
                    self.assertIn(head, lines)
                for part in within:
                    self.assertIn(part, text)

    def test_the_nearest_origin_names_a_part_and_its_licence_texts_come_along(self):
        inner = ("Inner", "deps/include/vendored.h", "COPYING.inner")
        outer = ("Vendored", "deps")
        for origins in ([outer, inner], [inner, outer]):
            with self.subTest(first=origins[0][0]):
                with zipfile.ZipFile(self.zip_of(["vendored.exe"], origins=origins)) as archive:
                    text = archive.read("quorvel-9.9-windows-x64/LICENSE.txt").decode()
                lines = text.split("\r\n")
                self.assertIn("Inner: headers", lines)
                self.assertFalse([line for line in lines if line.startswith("Vendored:")])
                self.assertNotIn("Vendored licence text", text)
                with open("/usr/share/common-licenses/Apache-2.0", encoding="utf-8") as f:
                    apache = f.read().strip().replace("\n", "\r\n")
                self.assertEqual(text.count(apache), 1)
                with open("/usr/share/common-licenses/GPL-3", encoding="utf-8") as f:
                    gpl = f.read().strip().replace("\n", "\r\n")
                self.assertEqual(text.count(gpl), 1)
                self.assertIn("/usr/share/common-licenses/GPL-3, which the notices above refer to",
                              lines)

    def test_the_same_inputs_make_the_same_zip(self):
        first = self.zip_of(["app.exe", "cxx.exe"], ["dlls"])
        second = self.zip_of(["app.exe", "cxx.exe"], ["dlls"])
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())
        with zipfile.ZipFile(first) as archive:
            infos = archive.infolist()
            readme = archive.read("quorvel-9.9-windows-x64/README.txt")
        self.assertEqual([i.filename for i in infos], sorted(i.filename for i in infos))
        self.assertTrue(all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in infos))
        self.assertEqual(readme, b"Unpack quorvel-9.9-windows-x64.\r\nRun it.\r\n")

    def test_shipped_programs_lose_their_debugging_sections_only(self):
        with zipfile.ZipFile(self.zip_of(["app.exe"], ["dlls"])) as archive:
            shipped = archive.read("quorvel-9.9-windows-x64/app.exe")
        path = os.path.join(self.root, "shipped.exe")
        with open(path, "wb") as f:
            f.write(shipped)

        def sections(exe):
            dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], check=True,
                                  capture_output=True, text=True).stdout
            return {line.split()[1] for line in dump.splitlines()
                    if line.strip()[:1].isdigit()}

        built = sections(os.path.join(self.fixture.build, "app.exe"))
        self.assertEqual(sections(path), {s for s in built if not s.startswith(".debug")})


if __name__ == "__main__":
    unittest.main(verbosity=2)
