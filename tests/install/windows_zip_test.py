#!/usr/bin/env python3
"""The Windows zip as a user gets it: unpacked into an empty folder of a new
Wine prefix (windows_prefix.py), and run from there: quorvel-cli.exe
`--version`, then one `run` of a small program against the Linux simulated
target, each in a network namespace of its own; then the window, with no
display, until it has bound its log port, and closed. A DLL missing from the
zip stops the program before it prints anything, and a missing platform
plugin stops the window before it binds its port.

usage: windows_zip_test.py ZIP TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no Wine), 1 on a failure."""
import os
import re
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from cli_fixture import program_bytes  # noqa: E402
from harness import Network, Target, expect, run_scenario, step, work_folder  # noqa: E402
from windows_prefix import CleanPrefix  # noqa: E402


def unpacked(zip_path, drive):
    """The zip unpacked into a new folder of drive C:, the folder's Windows
    name, and the one folder the zip holds."""
    folder = os.path.join(drive, "Users", "Public", "Quorvel")
    os.makedirs(folder)
    expect(f"{folder} is empty before the unpacking", not os.listdir(folder))
    with zipfile.ZipFile(zip_path) as archive:
        names = archive.namelist()
        tops = {name.split("/", 1)[0] for name in names}
        expect(f"the zip holds one folder (holds {sorted(tops)})", len(tops) == 1, names)
        bad = [n for n in names if n.startswith("/") or ".." in n.split("/") or "\\" in n]
        expect("every name stays inside the folder", not bad, bad)
        archive.extractall(folder)
    top = tops.pop()
    return os.path.join(folder, top), "C:\\Users\\Public\\Quorvel\\" + top


def scenario(zip_path, target_sim, scripts, cleanup, seen):
    work = work_folder(cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)

    step("unpacked into an empty folder of a new prefix")
    wine = CleanPrefix(network, work, cleanup)
    folder, windows_folder = unpacked(zip_path, wine.drive)
    cli = windows_folder + "\\quorvel-cli.exe"
    shipped = sorted(os.listdir(folder))
    for name in ("quorvel-cli.exe", "quorvel.exe", "LICENSE.txt", "README.txt"):
        expect(f"the zip holds {name} (holds {shipped})", name in shipped)

    step("--version from there")
    named = re.fullmatch(r"quorvel-(.+)-windows-x64", os.path.basename(folder))
    expect(f"the zip's folder {os.path.basename(folder)} names the version", named)
    version = named.group(1)
    result = wine.run([cli, "--version"], cwd=folder)
    # Wine ends a program whose DLLs it cannot all find with 53, silently.
    lacks = " (a DLL it loads is missing)" if result.returncode == 53 else ""
    expect(f"--version ended with status {result.returncode}{lacks}", result.returncode == 0,
           f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    expect(f"--version names {version}", version in result.stdout, result.stdout)

    step("one run against the simulated target")
    program = program_bytes(100000, 3)
    path = os.path.join(folder, "demo.elf")
    with open(path, "wb") as f:
        f.write(program)
    mark = target.mark()
    result = wine.run([cli, "--target", network.target.address, "--connect-timeout", "5",
                       "--no-reset", "--exit-on", r"^demo\.elf finished$", "--timeout", "30",
                       "run", "demo.elf", "from the zip"], cwd=folder)
    expect(f"run ended with status {result.returncode}", result.returncode == 0,
           f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    target.wait_line("[cmd] exec-ee argc=2 host:C:\\Users\\Public\\Quorvel\\"
                     f"{os.path.basename(folder)}\\demo.elf from the zip", 5, mark)
    expect("the target read the file's own bytes",
           f"100000 bytes, checksum {zlib.crc32(program):08x}" in result.stdout, result.stdout)

    step("the window from there, with no display, up and closed again")
    wine.window_comes_up(windows_folder + "\\quorvel.exe", network.target.address, cwd=folder)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    zip_path, target_sim, scripts = (os.path.abspath(a) for a in sys.argv[1:])
    return run_scenario("windows-zip", scenario, zip_path, target_sim, scripts)


if __name__ == "__main__":
    sys.exit(main())
