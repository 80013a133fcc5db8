#!/usr/bin/env python3
"""What the desktop makes of files once Quorvel is installed, asked as a file
manager asks: xdg-mime's file type (through gio, as under GNOME) and its
default application. The console's ELF programs and IRX modules are Quorvel's
types and open with it; a native executable is neither, and never opens with
Quorvel.

usage: file_types.py DATA_DIR...   the data folders to search, the install's first
Exits 0 when every check passed, 77 when a tool is missing, 1 on a failure."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from installed import need, report

ELF_TYPE = "application/x-ps2-elf"
IRX_TYPE = "application/x-ps2-irx"
ENTRY = "quorvel.desktop"


def elf(path, kind, machine=8):
    """A 52-byte header of a 32-bit little-endian ELF file and a little code."""
    header = (b"\x7fELF" + bytes([1, 1, 1, 0]) + bytes(8) +
              struct.pack("<HHIIIIIHHHHHH", kind, machine, 1, 0x100000, 52, 0, 0, 52, 32, 1,
                          40, 0, 0))
    with open(path, "wb") as f:
        f.write(header + bytes(range(256)))
    return path


def native_executable():
    """A program of this machine: the Python running this."""
    return os.path.realpath(sys.executable)


def check_types(data_dirs, work):
    problems = []
    env = dict(os.environ, XDG_CURRENT_DESKTOP="GNOME", XDG_DATA_DIRS=":".join(data_dirs),
               HOME=work, XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CONFIG_DIRS=os.path.join(work, "config-dirs"))
    env.pop("XDG_MENU_PREFIX", None)

    def ask(*words):
        result = subprocess.run(["xdg-mime", "query", *words], capture_output=True, text=True,
                                env=env, timeout=60)
        return result.stdout.strip()

    cases = (
        ("a console program named .elf", elf(os.path.join(work, "demo.elf"), 2), ELF_TYPE),
        ("a console program without extension", elf(os.path.join(work, "demo"), 2), ELF_TYPE),
        ("an IOP module named .irx", elf(os.path.join(work, "module.irx"), 0xFF80), IRX_TYPE),
        ("an IOP module without extension", elf(os.path.join(work, "module"), 0xFF80), IRX_TYPE),
        ("a native executable", native_executable(), None),
        ("a 32-bit ARM program", elf(os.path.join(work, "arm.elf"), 2, machine=40), None),
    )
    for what, path, wanted in cases:
        found = ask("filetype", path)
        default = ask("default", found) if found else ""
        if wanted is None:
            if not found or found in (ELF_TYPE, IRX_TYPE):
                problems.append(f"{what} ({path}) is taken for {found!r}")
            if default == ENTRY:
                problems.append(f"{what} ({found}) opens with {ENTRY}")
        else:
            if found != wanted:
                problems.append(f"{what} is {found!r}, not {wanted}")
            if default != ENTRY:
                problems.append(f"{what} ({found}) opens with {default!r}, not {ENTRY}")
    return problems


def main():
    data_dirs = sys.argv[1:]

    def check(made):
        need("xdg-mime", "gio")
        work = tempfile.mkdtemp(prefix="quorvel-types-")
        made.append(work)
        return check_types(data_dirs, work)
    return report(check)


if __name__ == "__main__":
    sys.exit(main())
