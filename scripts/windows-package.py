#!/usr/bin/env python3
"""Makes the Windows zip: the programs, every DLL they load that Windows does
not ship, the licence of Quorvel and of everything built into them, and the
Windows README, in one folder of the zip's own name.

usage: windows-package.py --build BUILD --source SOURCE --out ZIP --readme TXT
           --compiler CXX --deps DIR --program PATH... [--search DIR]...
           [--origin NAME PATH COPYRIGHT]...

--program  a program or DLL to ship, its imports followed: one of BUILD (a
           path relative to it), whose link is read for its licences, or
           one made elsewhere (an absolute path), whose file is; it goes to
           the zip's top folder, or as PATH=PATH_IN_ZIP (a plugin's folder)
--search   a folder of DLLs to take imports from besides the compiler's own
--deps     a folder of what was built here from others' sources (given once
           or more): nothing in it is Quorvel's own, so each file of it used
           needs an --origin
--origin   NAME's copyright file, for what lies at PATH (a file or a folder)
           when it was built here rather than installed from a Debian package;
           of two origins that hold a file, the nearer one counts

An import is taken from the compiler's folders or a --search folder and
shipped beside the programs; one that is not there must be a DLL of Windows
itself, which the toolchain has an import library for. Anything else stops
the packaging: a zip that lacks a DLL would fail only on the user's machine.
The licences come from what the linker read and the compilers included
(the Debian copyright file of each package those files belong to), so a
library added later brings its licence along or stops the packaging."""
import argparse
import hashlib
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import zipfile

PREFIX = "x86_64-w64-mingw32-"
# The time every entry of the zip carries, so the same inputs make the same
# zip: the earliest a zip can say.
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)
API_SETS = ("api-ms-win-", "ext-ms-win-")
UMBRELLAS = ("mincore", "onecore", "runtimeobject", "windowsapp")
COMMON_LICENCES = "/usr/share/common-licenses"


class PackageError(Exception):
    pass


def tool(name, *words):
    result = subprocess.run([PREFIX + name, *words], capture_output=True, text=True)
    if result.returncode != 0:
        raise PackageError(f"{PREFIX}{name} {' '.join(words)}: {result.stderr.strip()}")
    return result.stdout


def imports_of(path):
    """The DLLs a program or DLL names in its import table. A DLL it loads
    by name while it runs (a plugin, a delay-loaded DLL) is not among them:
    such a DLL is given as a --program of its own."""
    dump = tool("objdump", "-p", path)
    return re.findall(r"^\s*DLL Name: (\S+)\s*$", dump, re.MULTILINE)


def compiler_folders(compiler):
    out = subprocess.run([compiler, "-print-search-dirs"], capture_output=True, text=True,
                         check=True).stdout
    line = next(line for line in out.splitlines() if line.startswith("libraries: "))
    folders = []
    for folder in line[len("libraries: "):].lstrip("=").split(":"):
        folder = os.path.normpath(folder)
        if os.path.isdir(folder) and folder not in folders:
            folders.append(folder)
    return folders


class Imports:
    """Finds each DLL by name, as Windows does: letter case aside."""

    def __init__(self, dll_folders, toolchain_folders):
        self.dlls = self.by_name(dll_folders, lambda name: name.endswith(".dll"))
        self.import_libraries = self.by_name(toolchain_folders,
                                             lambda name: name.endswith(".a"))
        self.identified = {}

    @staticmethod
    def by_name(folders, wanted):
        found = {}
        for folder in folders:
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if wanted(name.lower()) and os.path.isfile(path):
                    found.setdefault(name.lower(), path)
        return found

    def names_of(self, library):
        if library not in self.identified:
            named = tool("dlltool", "--identify", library).split()
            self.identified[library] = {name.lower() for name in named}
        return self.identified[library]

    def is_windows_own(self, dll):
        """Windows' own DLLs are those the toolchain links against through an
        import library of that DLL's name (libws2_32.a names WS2_32.dll). An
        API set (api-ms-win-..., a contract Windows' loader maps onto its own
        DLLs) has no library of its own: the toolchain's umbrella libraries
        name those."""
        key = dll.lower()
        stem = key[:-len(".dll")]
        candidates = [self.import_libraries.get(f"lib{stem}.a")]
        if key.startswith(API_SETS):
            candidates += [self.import_libraries.get(f"lib{name}.a") for name in UMBRELLAS]
        return any(key in self.names_of(library) for library in candidates if library)

    def shipped(self, programs):
        """Every DLL the programs load, and the DLLs those load, that is not
        Windows' own: {name in lower case: path}."""
        shipped, pending = {}, list(programs)
        while pending:
            for dll in imports_of(pending.pop()):
                key = dll.lower()
                if key in shipped:
                    continue
                if key in self.dlls:
                    shipped[key] = self.dlls[key]
                    pending.append(self.dlls[key])
                elif not self.is_windows_own(dll):
                    raise PackageError(f"{dll} is loaded at run time, but it is neither in "
                                       "the toolchain's folders nor a DLL of Windows")
        return shipped


def link_inputs(build, program):
    """The files the linker read for `program` (objects, archives, import
    libraries), by linking it once more with a trace into a throw-away file."""
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands", program],
                              capture_output=True, text=True, check=True).stdout
    link = commands.strip().splitlines()[-1]
    link = re.sub(r"^: && ", "", link)
    link = re.sub(r" && :$", "", link)
    words = shlex.split(link)
    with tempfile.TemporaryDirectory() as scratch:
        out = words.index("-o")
        words[out + 1] = os.path.join(scratch, "traced.exe")
        words = [w for w in words if not w.startswith("-Wl,--out-implib,")]
        traced = subprocess.run([*words, "-Wl,--trace"], cwd=build, capture_output=True,
                                text=True)
    if traced.returncode != 0:
        raise PackageError(f"linking {program} again to see its inputs failed:\n"
                           f"{traced.stderr}")
    inputs = set()
    for line in traced.stdout.splitlines():
        path = re.sub(r"\(.*\)$", "", line.strip())
        if path:
            inputs.add(os.path.normpath(os.path.join(build, path)))
    return inputs


def included_headers(build, objects):
    """The headers the compiler read for the objects, as ninja keeps them."""
    listing = subprocess.run(["ninja", "-C", build, "-t", "deps", *objects],
                             capture_output=True, text=True, check=True).stdout
    headers = set()
    for line in listing.splitlines():
        if line.startswith("    "):
            headers.add(os.path.normpath(os.path.join(build, line.strip())))
    return headers


def built_objects(build, inputs):
    """The objects of this build behind the linker's inputs: an archive of
    the build stands for every object of its target's folder."""
    objects = []
    for path in sorted(inputs):
        if not path.startswith(build + os.sep):
            continue
        relative = os.path.relpath(path, build)
        if relative.endswith(".obj"):
            objects.append(relative)
        elif relative.endswith(".a"):
            name = os.path.basename(relative)[len("lib"):-len(".a")]
            folder = os.path.join(os.path.dirname(relative), "CMakeFiles", f"{name}.dir")
            for root, _, files in os.walk(os.path.join(build, folder)):
                objects += [os.path.relpath(os.path.join(root, f), build)
                            for f in sorted(files) if f.endswith(".obj")]
    return objects


def debian_packages(paths):
    """{path: package} for the paths that Debian packages installed."""
    if not paths:
        return {}
    result = subprocess.run(["dpkg-query", "--search", *sorted(paths)], capture_output=True,
                            text=True)
    owners = {}
    for line in result.stdout.splitlines():
        packages, _, path = line.partition(": ")
        if path in paths:
            owners[path] = packages.split(",")[0].split(":")[0].strip()
    return owners


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def what_went_in(path):
    """How a file is named in its licence's heading: libraries and objects by
    name, the headers all together."""
    name = os.path.basename(path)
    return name if name.lower().endswith((".a", ".o", ".obj", ".dll", ".exe")) else "headers"


def copyright_files(files, source, build, deps, origins):
    """{copyright file: {package or origin: what of it went in}} for
    everything in `files` that is not Quorvel's own."""
    outside = set()
    found = {}
    for path in files:
        # The nearest origin: a part given its own inside a larger one.
        origin = max((o for o in origins if inside(path, o)), key=len, default=None)
        if origin is not None:
            name, copyright = origins[origin]
            found.setdefault(copyright, {}).setdefault(name, set()).add(what_went_in(path))
        elif inside(path, build) or (inside(path, source) and
                                     not any(inside(path, d) for d in deps)):
            continue
        else:
            outside.add(path)
    owners = debian_packages(outside)
    unknown = sorted(outside - owners.keys())
    if unknown:
        raise PackageError("whose licence covers these is not known (give it with --origin): "
                           + ", ".join(unknown[:10]))
    for path, package in owners.items():
        copyright = f"/usr/share/doc/{package}/copyright"
        if not os.path.isfile(copyright):
            raise PackageError(f"{package} has no {copyright}")
        found.setdefault(copyright, {}).setdefault(package, set()).add(what_went_in(path))
    return found


def licence_text(own_licence, copyrights):
    """Quorvel's licence first, then each distinct copyright file once,
    headed by the packages it stands for and what of each went in."""
    parts = [open(own_licence, encoding="utf-8").read().rstrip("\n")]
    by_text = {}
    for path, names in copyrights.items():
        text = open(path, encoding="utf-8").read().rstrip("\n")
        digest = hashlib.sha256(text.encode()).hexdigest()
        merged = by_text.setdefault(digest, (text, {}))[1]
        for name, parts_of_it in names.items():
            merged.setdefault(name, set()).update(parts_of_it)
    rule = "=" * 76
    parts.append(f"{rule}\nThird-party parts built into or shipped with Quorvel for Windows.\n"
                 "Each notice below is the Debian copyright file of the package (or the\n"
                 "Debian source) named above it, with what of it went in.")
    for text, names in sorted(by_text.values(), key=lambda entry: sorted(entry[1])):
        heads = "\n".join(f"{name}: {', '.join(sorted(names[name]))}" for name in sorted(names))
        parts.append(f"{rule}\n{heads}\n{rule}\n{text}")
    for path in referred_licences(text for text, _ in by_text.values()):
        parts.append(f"{rule}\n{path}, which the notices above refer to\n{rule}\n"
                     + open(path, encoding="utf-8").read().rstrip("\n"))
    return "\n\n".join(parts) + "\n"


def referred_licences(notices):
    """The full licence texts the notices leave to Debian's common-licenses
    folder, which a Windows machine has not: each once, a name that is a
    link to another (GPL to GPL-3) as the text it names."""
    found = {}
    for notice in notices:
        for name in re.findall(re.escape(COMMON_LICENCES) + r"/([A-Za-z0-9.+-]*[A-Za-z0-9+])",
                               notice):
            path = os.path.join(COMMON_LICENCES, name)
            if os.path.isfile(path):
                real = os.path.realpath(path)
                found.setdefault(real, os.path.join(COMMON_LICENCES, os.path.basename(real)))
    return sorted(found.values())


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def pe_checksum(image, field):
    """The checksum Windows keeps in a program's header: the image's 16-bit
    words summed with their carries folded in (the field itself left out),
    plus the image's length."""
    padded = image + b"\0" * (len(image) % 2)
    total = sum(struct.unpack(f"<{len(padded) // 2}H", padded))
    total -= struct.unpack_from("<H", padded, field)[0]
    total -= struct.unpack_from("<H", padded, field + 2)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def stripped(path, scratch):
    """A copy of the program or DLL without its debugging sections. strip
    stamps the copy with the time it ran; the original's link time is put
    back (and the header's checksum made anew), so the same build makes the
    same zip."""
    copy = os.path.join(scratch, hashlib.sha256(path.encode()).hexdigest())
    tool("strip", "--strip-debug", "-o", copy, path)
    with open(path, "rb") as f:
        original = f.read(4096)
    with open(copy, "rb") as f:
        image = bytearray(f.read())
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0" or original[header:header + 4] != b"PE\0\0":
        raise PackageError(f"{path} is not a Windows program or DLL")
    stamp, field = header + 8, header + 24 + 64
    image[stamp:stamp + 4] = original[stamp:stamp + 4]
    struct.pack_into("<I", image, field, pe_checksum(bytes(image), field))
    with open(copy, "wb") as f:
        f.write(image)
    return copy


def write_zip(out, folder, entries):
    """entries: {name in the folder: (bytes or a path, executable)}; written
    in sorted order with fixed times and modes."""
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in sorted(entries):
            content, executable = entries[name]
            if isinstance(content, str):
                with open(content, "rb") as f:
                    content = f.read()
            info = zipfile.ZipInfo(f"{folder}/{name}", ENTRY_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            archive.writestr(info, content)
    os.replace(partial, out)


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--search", action="append", default=[])
    parser.add_argument("--deps", action="append", required=True)
    parser.add_argument("--origin", action="append", nargs=3, default=[])
    args = parser.parse_args()

    build, source = os.path.abspath(args.build), os.path.abspath(args.source)
    origins = {}
    for name, path, copyright in args.origin:
        if not os.path.exists(path) or not os.path.isfile(copyright):
            raise PackageError(f"--origin {name}: no {path} or no {copyright}")
        origins[os.path.normpath(os.path.abspath(path))] = (name, copyright)
    programs = {}
    for word in args.program:
        given, _, destination = word.partition("=")
        programs[destination or os.path.basename(given)] = os.path.join(build, given)

    toolchain = compiler_folders(args.compiler)
    finder = Imports([*toolchain, *args.search], toolchain)
    dlls = finder.shipped(programs.values())

    used = set(dlls.values())
    for path in programs.values():
        if inside(path, build):
            inputs = link_inputs(build, os.path.relpath(path, build))
            used |= inputs | included_headers(build, built_objects(build, inputs))
        else:
            used.add(os.path.normpath(path))
    deps = [os.path.normpath(os.path.abspath(folder)) for folder in args.deps]
    copyrights = copyright_files(used, source, build, deps, origins)

    folder = os.path.basename(args.out)
    if folder.endswith(".zip"):
        folder = folder[:-len(".zip")]
    with tempfile.TemporaryDirectory() as scratch:
        entries = {name: (stripped(path, scratch), True) for name, path in programs.items()}
        for path in dlls.values():
            entries[os.path.basename(path)] = (stripped(path, scratch), True)
        entries["LICENSE.txt"] = (crlf(licence_text(os.path.join(source, "LICENSE"),
                                                    copyrights)), False)
        readme = open(args.readme, encoding="utf-8").read().replace("@FOLDER@", folder)
        entries["README.txt"] = (crlf(readme), False)
        write_zip(args.out, folder, entries)
    print(f"{args.out}:")
    for name in sorted(entries):
        print(f"  {folder}/{name}")
    print("licences of: " + ", ".join(sorted(name for names in copyrights.values()
                                              for name in names)))


if __name__ == "__main__":
    try:
        main()
    except PackageError as error:
        print(f"windows-package.py: {error}", file=sys.stderr)
        sys.exit(1)
