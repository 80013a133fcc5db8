#!/usr/bin/env python3
"""The Windows installer as a user meets it, in a new Wine prefix
(windows_prefix.py) with the simulated target in a network namespace of its
own: installed silently, the zip's files found where it installed them, the
Start-menu entry and the file types made; the window started from there,
and "Open with Quorvel" on an .elf file run as Explorer runs it, which the
target then runs; a newer installer replacing it; then removed silently
through the entry Windows lists it by, leaving no file, Start-menu entry or
registry key behind.

The window's settings (%APPDATA%\\Quorvel) are the user's and stay, as they
do on Windows; everything else must be as before the installation.

usage: windows_msi_test.py MSI ZIP ICON TARGET_SIM SCRIPTS_DIR
(ZIP and ICON make a newer installer of the same files)
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no Wine), 1 on a failure."""
import glob
import os
import re
import shutil
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from cli_fixture import program_bytes  # noqa: E402
from harness import Network, Target, expect, run_scenario, step, work_folder  # noqa: E402
from windows_prefix import CleanPrefix  # noqa: E402

INSTALLED = "C:\\Program Files\\Quorvel"
WINDOW = INSTALLED + "\\quorvel.exe"
# What the uninstaller must take away whole, and Windows' own list of
# installed programs, which must be as it was.
REGISTRY = ["HKLM\\Software\\Classes", "HKCU\\Software\\Classes", "HKLM\\Software\\Quorvel",
            "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"]
# Written by the window, not by the installer, and the user's own: its
# settings, and the folder where a running window's local channel lies.
USERS_OWN = re.compile(r"^users/[^/]+/AppData/(Roaming/Quorvel|Local/quorvel)(/|$)")
# Windows Installer's own cache, which every Windows has: Wine makes it on
# the first installation. What it holds of Quorvel must go.
INSTALLERS_OWN = "windows/Installer"
INSTALLERS_KEYS = {f"[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer{part}]"
                   for part in ("", "\\Features", "\\Products", "\\UpgradeCodes")}


def files_of(drive):
    found = set()
    for root, folders, names in os.walk(drive):
        for name in folders + names:
            found.add(os.path.relpath(os.path.join(root, name), drive).replace(os.sep, "/"))
    return found


def start_menu_entries(drive):
    """The Quorvel shortcuts of the Start menu, the user's and every user's."""
    return sorted(glob.glob(os.path.join(drive, "users", "*", "AppData", "Roaming", "Microsoft",
                                         "Windows", "Start Menu", "Programs", "Quorvel*.lnk")) +
                  glob.glob(os.path.join(drive, "ProgramData", "Microsoft", "Windows",
                                         "Start Menu", "Programs", "Quorvel*.lnk")))


class Registry:
    def __init__(self, wine):
        self.wine = wine

    def default(self, key):
        """The key's default value, or None when the key is not there."""
        result = self.wine.run(["reg", "query", key, "/ve"])
        if result.returncode != 0:
            return None
        for line in result.stdout.splitlines():
            words = line.strip().split(None, 2)
            if len(words) == 3 and words[1].startswith("REG_"):
                return words[2]
        return ""

    def snapshot(self, name):
        """Every key and value under REGISTRY, as reg exports them (a key
        that is not there as nothing)."""
        texts = {}
        for index, key in enumerate(REGISTRY):
            out = f"C:\\{name}-{index}.reg"
            result = self.wine.run(["reg", "export", key, out, "/y"])
            path = self.wine.linux_path(out)
            if result.returncode != 0 or not os.path.exists(path):
                texts[key] = ""
                continue
            with open(path, "rb") as f:
                texts[key] = f.read().decode("utf-16")
            os.remove(path)
        return texts


def newer(msi, zip_path, icon, out, scripts):
    """Makes an installer of the zip's files a version after the MSI's;
    returns that version."""
    info = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True,
                          timeout=60).stdout
    version = re.search(r"^ProductVersion\t(\d+)\.(\d+)\.(\d+)", info, re.MULTILINE)
    expect("the MSI says its version", version, info)
    major, minor, build = (int(part) for part in version.groups())
    later = f"{major}.{minor}.{build + 1}"
    made = subprocess.run([sys.executable, os.path.join(scripts, "windows-installer.py"),
                           "--zip", zip_path, "--version", later, "--icon", icon, "--out", out],
                          capture_output=True, text=True, timeout=120)
    expect("a newer installer is made from the same zip", made.returncode == 0, made.stderr)
    return later


def listed_quorvel(wine):
    """(product code, version) of each Quorvel in Windows' list of
    installed programs."""
    listed = wine.run(["reg", "query", REGISTRY[3], "/s"])
    found, key, values = [], None, {}
    for line in listed.stdout.splitlines() + ["HKEY_END"]:
        if line.startswith("HKEY_"):
            if values.get("DisplayName") == "Quorvel":
                found.append((key, values.get("DisplayVersion")))
            key, values = line.strip().rpartition("\\")[2], {}
        elif len(line.split(None, 2)) == 3:
            name, _, value = line.split(None, 2)
            values[name] = value
    return found


def scenario(msi, zip_path, icon, target_sim, scripts, cleanup, seen):
    work = work_folder(cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)
    wine = CleanPrefix(network, work, cleanup)
    registry = Registry(wine)
    downloads = os.path.join(wine.drive, "Users", "Public", "Downloads")
    os.makedirs(downloads, exist_ok=True)
    shutil.copy(msi, os.path.join(downloads, "quorvel.msi"))
    # The same files a version later.
    newer_version = newer(msi, zip_path, icon, os.path.join(downloads, "quorvel-newer.msi"),
                          scripts)
    program = program_bytes(50000, 1)
    with open(os.path.join(downloads, "demo.elf"), "wb") as f:
        f.write(program)
    before_files = files_of(wine.drive)
    before_registry = registry.snapshot("before")
    expect("no Quorvel key before the installation", "Quorvel" not in
           before_registry["HKLM\\Software\\Classes"] + before_registry["HKLM\\Software\\Quorvel"])

    step("installed silently")
    result = wine.run(["msiexec", "/i", "C:\\Users\\Public\\Downloads\\quorvel.msi", "/qn"],
                      timeout=120)
    expect(f"msiexec /i ended with status {result.returncode}", result.returncode == 0,
           result.stdout + result.stderr)
    folder = wine.linux_path(INSTALLED)
    with zipfile.ZipFile(zip_path) as archive:
        top = archive.namelist()[0].split("/", 1)[0]
        zipped = {n[len(top) + 1:]: archive.read(n) for n in archive.namelist()
                  if not n.endswith("/")}
    installed = {os.path.relpath(os.path.join(root, f), folder).replace(os.sep, "/")
                 for root, _, names in os.walk(folder) for f in names}
    expect("the zip's files are installed, and nothing else",
           installed == set(zipped), f"installed {sorted(installed)}\nzip {sorted(zipped)}")
    for name, content in zipped.items():
        with open(os.path.join(folder, name), "rb") as f:
            expect(f"{name} is installed as the zip holds it", f.read() == content)

    step("the Start-menu entry and the file types")
    entries = start_menu_entries(wine.drive)
    expect(f"one Start-menu entry for Quorvel (found {entries})", len(entries) == 1)
    with open(entries[0], "rb") as f:
        expect("the Start-menu entry starts the installed window", WINDOW.encode() in f.read())
    command = f'"{WINDOW}" -- "%1"'
    for extension in (".elf", ".irx"):
        classes = "HKLM\\Software\\Classes\\"
        verbs = {
            f"{classes}Quorvel{extension}\\shell\\open\\command": command,
            f"{classes}SystemFileAssociations\\{extension}\\shell\\Quorvel": "Open with Quorvel",
            f"{classes}SystemFileAssociations\\{extension}\\shell\\Quorvel\\command": command,
        }
        for key, value in verbs.items():
            found = registry.default(key)
            expect(f"{key} is {value} (is {found})", found == value)
        listed = wine.run(["reg", "query", f"{classes}{extension}\\OpenWithProgids"])
        expect(f"Quorvel{extension} is offered in Open with for {extension}",
               f"Quorvel{extension}" in listed.stdout, listed.stdout)

    step("the window started from where it was installed")
    wine.window_comes_up(WINDOW, network.target.address)

    step('"Open with Quorvel" on an .elf file runs it on the target')
    elf = "C:\\Users\\Public\\Downloads\\demo.elf"
    verb = registry.default(f"HKLM\\Software\\Classes\\SystemFileAssociations\\.elf\\shell\\"
                            "Quorvel\\command")
    # As Explorer runs a verb: the file's path in place of %1.
    words = re.findall(r'"([^"]*)"|(\S+)', verb.replace("%1", elf))
    words = [quoted or bare for quoted, bare in words]
    mark = target.mark()
    # The target named for this start alone, as quorvel.exe takes it.
    wine.env["QUORVEL_TARGET"] = network.target.address
    try:
        window, _, _ = wine.start(words)
        target.wait_line(f"[cmd] exec-ee argc=1 host:{elf}", 60, mark)
        # The target read the file's own bytes through the file service.
        target.wait_line(f"[out] Loaded {elf}: "
                         f"50000 bytes, checksum {zlib.crc32(program):08x}", 30, mark)
        closed = wine.run(["taskkill", "/IM", "quorvel.exe"])
        expect("the window was asked to close", closed.returncode == 0, closed.stderr)
        window.wait(timeout=30)
    finally:
        del wine.env["QUORVEL_TARGET"]

    step("a newer installer replaces it")
    result = wine.run(["msiexec", "/i", "C:\\Users\\Public\\Downloads\\quorvel-newer.msi",
                       "/qn"], timeout=120)
    expect(f"msiexec /i of the newer one ended with status {result.returncode}",
           result.returncode == 0, result.stdout + result.stderr)
    listed = listed_quorvel(wine)
    expect(f"Windows lists one Quorvel, the newer (lists {listed})",
           [row[1] for row in listed] == [newer_version])
    expect("the files are still installed", os.path.isfile(wine.linux_path(WINDOW)))

    step("removed silently through Windows' list of installed programs")
    codes = [row[0] for row in listed]
    query = wine.run(["reg", "query", f"{REGISTRY[3]}\\{codes[0]}", "/v", "UninstallString"])
    expect("its entry says how to remove it", f"/X{codes[0]}" in query.stdout, query.stdout)
    result = wine.run(["msiexec", f"/x{codes[0]}", "/qn"], timeout=120)
    expect(f"msiexec /x ended with status {result.returncode}", result.returncode == 0,
           result.stdout + result.stderr)

    step("nothing left behind")
    expect("no Start-menu entry is left", not start_menu_entries(wine.drive))
    after_files = files_of(wine.drive)
    left = sorted(p for p in after_files - before_files
                  if not USERS_OWN.match(p) and p != INSTALLERS_OWN)
    expect("no file or folder is left", not left, "\n".join(left[:20]))
    gone = sorted(before_files - after_files)
    expect("nothing that was there before is gone", not gone, "\n".join(gone[:20]))
    after_registry = registry.snapshot("after")
    for key in REGISTRY:
        if after_registry[key] != before_registry[key]:
            before_lines = before_registry[key].splitlines()
            after_lines = after_registry[key].splitlines()
            known, kept = set(before_lines) | INSTALLERS_KEYS, set(after_lines)
            changed = [f"+ {line}" for line in after_lines if line not in known]
            changed += [f"- {line}" for line in before_lines if line not in kept]
            expect(f"{key} is as before the installation", not changed,
                   "\n".join(changed[:20]))


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    msi, zip_path, icon, target_sim, scripts = (os.path.abspath(a) for a in sys.argv[1:])
    return run_scenario("windows-msi", scenario, msi, zip_path, icon, target_sim, scripts)


if __name__ == "__main__":
    sys.exit(main())
