"""quorvel-cli --root DIR against a target that asks for what lies outside
DIR: through links, "..", absolute paths, for reading, writing and listing.
Each is answered from inside DIR or refused, and nothing outside changes."""
import os
import re
import signal
import zlib

from cli_fixture import expect_exit, program_bytes
from harness import expect, step

WRITE_CREATE_TRUNCATE = 0x0602


def tree(folder, leave_out):
    """Every name under the folder with its content (a link's target for a
    link), apart from the subtree `leave_out`."""
    found = {}
    for parent, folders, files in os.walk(folder):
        folders[:] = [f for f in folders if os.path.join(parent, f) != leave_out]
        for name in folders + files:
            path = os.path.join(parent, name)
            if os.path.islink(path):
                found[path] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[path] = f.read()
            else:
                found[path] = "folder"
    return found


class Layout:
    """top/outside holds what must stay out of reach; top/mid/served is the
    root. Each way out climbs at most to top, so even a fault never writes
    beyond the run's own folder."""

    def __init__(self, run):
        self.top = run.file("top")
        self.served = os.path.join(self.top, "mid", "served")
        self.outside = os.path.join(self.top, "outside")
        run.file("top/outside/secret.txt", b"OUTSIDE")
        run.file("top/outside/only-outside.txt", b"OUTSIDE")
        run.file("top/mid/served/inside.txt", b"INSIDE")
        # What a way out lands on when the root stands in for "/".
        run.file("top/mid/served/secret.txt", b"DECOY")
        os.symlink(os.path.join(self.outside, "secret.txt"),
                   os.path.join(self.served, "absolute-link.txt"))
        os.symlink("../../outside/secret.txt", os.path.join(self.served, "relative-link.txt"))
        os.symlink(self.outside, os.path.join(self.served, "folder-link"))


def number(reply, request):
    found = re.fullmatch(rf"\[reply\] {request} -> (-?\d+)(: .*)?", reply)
    expect(f"the simulated target's reply to {request}: {reply}", found)
    return int(found.group(1))


def reads(run, layout):
    step("--root: reads of paths that lead outside")
    outside_secret = os.path.join(layout.outside, "secret.txt")
    cases = (
        # what the target asks for, what it may read (None: only a refusal)
        ("/inside.txt", b"INSIDE"),
        ("/../../inside.txt", b"INSIDE"),
        ("absolute-link.txt", None),
        ("relative-link.txt", None),
        ("folder-link/secret.txt", None),
        ("../../outside/secret.txt", None),
        ("/../../outside/secret.txt", None),
        ("../../secret.txt", b"DECOY"),
        (outside_secret, None),
    )
    for path, allowed in cases:
        fd = number(run.target.request(f"open {path} 1"), "open")
        if fd < 0:
            expect(f'--root: "{path}" was refused, though it lies inside', path != "/inside.txt")
            continue
        reply = run.target.request(f"read {fd} 100")
        run.target.request(f"close {fd}")
        content = reply.split(": ", 1)[1].encode() if ": " in reply else b""
        expect(f'--root: "{path}" read "{content.decode()}", not {allowed}', content == allowed,
               reply)


def writes(run, layout):
    step("--root: writes to paths that lead outside")
    before = tree(layout.top, layout.served)
    for path in ("absolute-link.txt", "relative-link.txt", "folder-link/created.txt",
                 "/../../outside/secret.txt", "../../outside/created.txt", "../../created.txt",
                 os.path.join(layout.outside, "created.txt")):
        fd = number(run.target.request(f"open {path} {WRITE_CREATE_TRUNCATE:#06x}"), "open")
        if fd >= 0:
            run.target.request(f"write {fd} WRITTEN FROM THE TARGET")
            run.target.request(f"close {fd}")
    after = tree(layout.top, layout.served)
    changed = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))
    expect(f"--root: writes changed or made files outside the root: {changed}", not changed)


def listings(run, layout):
    step("--root: listings of folders outside")
    cases = (
        # the folder listed, a name the listing must hold (None: no need)
        ("/", "inside.txt"),
        ("folder-link/", None),
        ("/../../outside/", None),
        ("../../outside/", None),
        (layout.outside + "/", None),
    )
    for folder, needed in cases:
        run.target.request(f"dopen {folder}")
        names = []
        for _ in range(64):
            reply = run.target.request("dread")
            found = re.match(r"\[reply\] dread -> (\d+) .* name=(.*) write-time ", reply)
            expect(f"--root: the reply to dread: {reply}", found)
            if found.group(1) == "0":
                break
            names.append(found.group(2))
        run.target.request("dclose")
        expect(f'--root: the listing of "{folder}" shows what lies outside: {names}',
               "only-outside.txt" not in names)
        expect(f'--root: the listing of "{folder}" lacks {needed}: {names}',
               needed is None or needed in names)


def served_root(run):
    layout = Layout(run)
    mark = run.target.mark()
    cli = run.start(["--root", layout.served, "--timeout", "120", "serve"])
    run.target.wait_line("[conn] request connection accepted", 10, mark)
    reads(run, layout)
    writes(run, layout)
    listings(run, layout)
    cli.process.send_signal(signal.SIGINT)
    expect_exit("serve --root", cli.wait(10), 130, cli.stdout(), cli.stderr())

    step("--root: run sends FILE's path inside the root, and refuses one outside it")
    program = program_bytes(20000, 11)
    run.file("top/mid/served/bin/prog.elf", program)
    mark = run.target.mark()
    result = run.run(["--root", layout.served, "--no-reset", "--exit-on", r"^prog\.elf finished$",
                      "--timeout", "20", "run", os.path.join(layout.served, "bin", "prog.elf"), "x"])
    expect_exit("run under --root", result.returncode, 0, result.stdout, result.stderr)
    run.target.wait_line("[cmd] exec-ee argc=2 host:/bin/prog.elf x", 5, mark)
    loaded = f"Loaded /bin/prog.elf: {len(program)} bytes, checksum {zlib.crc32(program):08x}"
    expect(f'run under --root: no "{loaded}"', loaded in result.stdout.splitlines(), result.stdout)

    mark = run.target.mark()
    result = run.run(["--root", layout.served, "--no-reset", "--timeout", "20", "run",
                      os.path.join(layout.outside, "secret.txt")])
    expect_exit("run of a file outside --root", result.returncode, 2, result.stdout, result.stderr)
    expect("run of a file outside --root reached the target",
           not any(line.startswith("[cmd] ") for line in run.target.since(mark)))
