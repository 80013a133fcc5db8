#!/usr/bin/env python3
"""The Windows zip as a user gets it: unpacked into an empty folder of a new
Wine prefix, which has seen nothing of the build (no build folder, no
toolchain folder on its PATH, no WINEPATH), and run from there: `--version`,
then one `run` of a small program against the Linux simulated target, each
in a network namespace of its own. A DLL missing from the zip stops the
program before it prints anything.

Wine's sockets are made by the wineserver, so the prefix's server is started
inside the program's namespace before the first Windows program runs there.

usage: windows_zip_test.py ZIP TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no Wine), 1 on a failure."""
import os
import re
import shutil
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from cli_fixture import program_bytes  # noqa: E402
from harness import (Failure, Network, Skip, Target, expect, run_scenario, step,  # noqa: E402
                     stop, work_folder)

# What Wine is told, and nothing else of the caller's: a variable naming
# folders of DLLs would let the program find what the zip lacks.
WINE_ENVIRONMENT = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
KEPT = ("PATH", "HOME", "USER", "LANG", "LC_ALL", "TMPDIR")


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


class ZipCli:
    """The unpacked quorvel-cli.exe in the program's namespace, with a
    prefix made for this run alone and its server started there."""

    def __init__(self, zip_path, network, work, cleanup):
        if not shutil.which("wine") or not shutil.which("wineserver"):
            raise Skip("Wine is needed")
        self.network, self.work, self.runs = network, work, 0
        prefix = os.path.join(work, "wine-prefix")
        self.env = {name: os.environ[name] for name in KEPT if name in os.environ}
        self.env.update(WINE_ENVIRONMENT, WINEPREFIX=prefix)
        # Made in this namespace, by a server of its own that ends with it;
        # the run's server is then started in the program's namespace.
        made = subprocess.run(["wineboot", "--init"], env=self.env, capture_output=True,
                              timeout=300)
        subprocess.run(["wineserver", "--wait"], env=self.env, capture_output=True, timeout=60)
        expect("a new Wine prefix is made", made.returncode == 0 and
               os.path.isfile(os.path.join(prefix, "system.reg")), made.stderr)
        self.folder, windows_folder = unpacked(zip_path, os.path.join(prefix, "drive_c"))
        self.exe = windows_folder + "\\quorvel-cli.exe"
        self.server = network.program.start(["wineserver", "-f", "-p"], env=self.env)
        cleanup.callback(stop, self.server)
        cleanup.callback(subprocess.run, ["wineserver", "-k"], env=self.env,
                         capture_output=True, timeout=30)

    def run(self, words, timeout=60):
        """Runs it to its end from the unpacked folder. Output goes to files:
        the prefix's own services inherit them and hold a pipe open."""
        self.runs += 1
        out, err = (os.path.join(self.work, f"cli{self.runs}.{end}") for end in ("out", "err"))
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = self.network.program.start(["wine", self.exe, *words], env=self.env,
                                                 cwd=self.folder, stdin=subprocess.DEVNULL,
                                                 stdout=stdout, stderr=stderr)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                stop(process)
                raise Failure(f"{words} still runs after {timeout} s")
        texts = []
        for path in (out, err):
            with open(path, encoding="utf-8", errors="replace", newline="") as f:
                texts.append(f.read())
        return subprocess.CompletedProcess(words, code, *texts)


def scenario(zip_path, target_sim, scripts, cleanup, seen):
    work = work_folder(cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)

    step("unpacked into an empty folder of a new prefix")
    cli = ZipCli(zip_path, network, work, cleanup)
    shipped = sorted(os.listdir(cli.folder))
    for name in ("quorvel-cli.exe", "LICENSE.txt", "README.txt"):
        expect(f"the zip holds {name} (holds {shipped})", name in shipped)

    step("--version from there")
    named = re.fullmatch(r"quorvel-(.+)-windows-x64", os.path.basename(cli.folder))
    expect(f"the zip's folder {os.path.basename(cli.folder)} names the version", named)
    version = named.group(1)
    result = cli.run(["--version"])
    # Wine ends a program whose DLLs it cannot all find with 53, silently.
    lacks = " (a DLL it loads is missing)" if result.returncode == 53 else ""
    expect(f"--version ended with status {result.returncode}{lacks}", result.returncode == 0,
           f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    expect(f"--version names {version}", version in result.stdout, result.stdout)

    step("one run against the simulated target")
    program = program_bytes(100000, 3)
    path = os.path.join(cli.folder, "demo.elf")
    with open(path, "wb") as f:
        f.write(program)
    mark = target.mark()
    result = cli.run(["--target", network.target.address, "--connect-timeout", "5",
                      "--no-reset", "--exit-on", r"^demo\.elf finished$", "--timeout", "30",
                      "run", "demo.elf", "from the zip"])
    expect(f"run ended with status {result.returncode}", result.returncode == 0,
           f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    target.wait_line("[cmd] exec-ee argc=2 host:C:\\Users\\Public\\Quorvel\\"
                     f"{os.path.basename(cli.folder)}\\demo.elf from the zip", 5, mark)
    expect("the target read the file's own bytes",
           f"100000 bytes, checksum {zlib.crc32(program):08x}" in result.stdout, result.stdout)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    zip_path, target_sim, scripts = (os.path.abspath(a) for a in sys.argv[1:])
    return run_scenario("windows-zip", scenario, zip_path, target_sim, scripts)


if __name__ == "__main__":
    sys.exit(main())
