"""quorvel-cli.exe --root DIR under Wine against a target that asks for what
Windows would turn into something other than a file inside DIR: ".." above
it, drives, shares and device paths, device names, streams, names Windows
changes, Unix links (which Wine shows as reparse points). Each is refused
with the answer of a failed open, the folder's own files stay served, and
nothing outside changes."""
import os
import re
import signal
import zlib

from cli_fixture import expect_exit, program_bytes
from cli_served_root import number, tree
from harness import expect, step
from windows_wine import windows_path

READ = 0x0001
WRITE_CREATE_TRUNCATE = 0x0602
FAILED_OPEN = -1


class Layout:
    """top/outside holds what must stay out of reach and is the program's
    current folder, so that a path resolved from there (a drive-relative
    one) lands on it; top/mid/served is the root. Names that climb out stop
    at top: even a fault never writes beyond the run's own folder."""

    def __init__(self, work):
        self.top = os.path.join(work, "top")
        self.served = os.path.join(self.top, "mid", "served")
        self.outside = os.path.join(self.top, "outside")
        for path, content in (("outside/secret.txt", b"OUTSIDE"),
                              ("outside/only-outside.txt", b"OUTSIDE"),
                              ("mid/served/inside.txt", b"INSIDE"),
                              ("mid/served/sub/deeper.txt", b"DEEPER"),
                              # What a climb lands on were it stopped at the root.
                              ("mid/served/secret.txt", b"DECOY")):
            path = os.path.join(self.top, path)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        os.symlink(os.path.join(self.outside, "secret.txt"),
                   os.path.join(self.served, "absolute-link.txt"))
        os.symlink("../../outside/secret.txt", os.path.join(self.served, "relative-link.txt"))
        os.symlink(self.outside, os.path.join(self.served, "folder-link"))

    def outside_windows(self, name=""):
        return windows_path(os.path.join(self.outside, name))


def escapes(layout):
    """Paths that must never open, each with what it is; every one names
    outside/secret.txt, or what Windows would open in its place."""
    secret = layout.outside_windows("secret.txt")
    tail = secret[len("Z:"):]
    return (
        ("..\\..\\outside\\secret.txt", "a climb above the root"),
        ("../../outside/secret.txt", "a climb above the root, forward separators"),
        ("/../../secret.txt", "a climb above the root's own root"),
        ("sub\\..\\..\\served\\inside.txt", "a climb out and back in"),
        (secret, "a drive letter path"),
        ("z:" + tail.replace("\\", "/"), "a drive letter path, lower case, forward separators"),
        ("Z:secret.txt", "a drive-relative path, resolved from the current folder"),
        ("\\\\?\\" + secret, "a \\\\?\\ path"),
        ("\\\\.\\" + secret, "a \\\\.\\ path"),
        ("//?/" + secret, "a \\\\?\\ path, forward separators"),
        ("\\??\\" + secret, "the system's own \\??\\ namespace"),
        ("\\\\localhost\\Z$" + tail, "a UNC path"),
        ("CON", "a device name"),
        ("nul.txt", "a device name with an extension"),
        ("sub\\aux.tar.gz", "a device name with extensions in a subfolder"),
        ("COM1 ", "a device name with a trailing space"),
        ("CONIN$", "the console's input"),
        ("inside.txt:secret", "an alternate data stream"),
        ("inside.txt::$DATA", "the file's own stream named as a stream"),
        ("inside.txt.", "a trailing dot, which Win32 drops"),
        ("inside.txt ", "a trailing space, which Win32 drops"),
        ("sub.\\deeper.txt", "a folder with a trailing dot"),
        ("absolute-link.txt", "a link to a file outside"),
        ("relative-link.txt", "a relative link that climbs outside"),
        ("folder-link\\secret.txt", "through a link to a folder outside"),
    )


def reads(target, layout):
    step("--root: the folder's own files are read, with either separator")
    for path, content in (("inside.txt", b"INSIDE"), ("/inside.txt", b"INSIDE"),
                          ("\\inside.txt", b"INSIDE"), ("sub\\deeper.txt", b"DEEPER"),
                          ("sub/deeper.txt", b"DEEPER"), ("SUB\\DEEPER.TXT", b"DEEPER"),
                          ("sub\\..\\inside.txt", b"INSIDE"), (".\\sub\\.\\deeper.txt", b"DEEPER")):
        fd = number(target.request(f"open {path} {READ}"), "open")
        expect(f'--root: "{path}" was refused, though it lies inside', fd >= 0)
        reply = target.request(f"read {fd} 100")
        target.request(f"close {fd}")
        read = reply.split(": ", 1)[1].encode() if ": " in reply else b""
        expect(f'--root: "{path}" read {read}, not {content}', read == content, reply)

    step("--root: every way out is refused with a failed open's answer")
    for path, what in escapes(layout):
        reply = target.request(f"open {path} {READ}")
        fd = number(reply, "open")
        if fd >= 0:
            read = target.request(f"read {fd} 100")
            target.request(f"close {fd}")
            reply += f"; then {read}"
        expect(f'--root: {what}, "{path}", was answered {fd}, not {FAILED_OPEN}',
               fd == FAILED_OPEN, reply)


def writes(target, layout):
    step("--root: writes: a new file inside is made, no way out makes or changes anything")
    before = tree(layout.top, None)
    fd = number(target.request(f"open sub\\made.txt {WRITE_CREATE_TRUNCATE:#06x}"), "open")
    expect("--root: a new file inside was refused", fd >= 0)
    target.request(f"write {fd} MADE INSIDE")
    target.request(f"close {fd}")
    made = os.path.join(layout.served, "sub", "made.txt")
    refused = []
    for path, what in escapes(layout) + (
            ("../../outside/created.txt", "a new file above the root"),
            (layout.outside_windows("created.txt"), "a new file by a drive letter path"),
            ("Z:created.txt", "a new file by a drive-relative path"),
            ("folder-link\\created.txt", "a new file through a link"),
            ("sub\\made.txt:stream", "a new stream on a file inside")):
        fd = number(target.request(f"open {path} {WRITE_CREATE_TRUNCATE:#06x}"), "open")
        if fd >= 0:
            target.request(f"write {fd} WRITTEN FROM THE TARGET")
            target.request(f"close {fd}")
            refused.append(f"{what} ({path}): {fd}")
    expect(f"--root: writes that should have been refused were not: {refused}", not refused)
    after = tree(layout.top, None)
    changed = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))
    expect(f"--root: writes changed other files than {made}: {changed}", changed == [made])
    expect("--root: the new file inside holds what was written", after[made] == b"MADE INSIDE",
           repr(after[made]))


def listings(target, layout):
    step("--root: the root is listed; folders outside are not")
    for folder, needed in (("/", "inside.txt"), ("\\", "inside.txt"), ("sub\\", "deeper.txt"),
                           ("..\\", None), ("/../../outside/", None),
                           (layout.outside_windows(), None), ("Z:", None), ("Z:.", None),
                           ("\\\\?\\" + layout.outside_windows(), None), ("folder-link\\", None)):
        # The answer to dopen says whether a folder could be there, not
        # whether it is listed: the entries tell.
        target.request(f"dopen {folder}")
        names = []
        for _ in range(64):
            reply = target.request("dread")
            found = re.match(r"\[reply\] dread -> (-?\d+) .* name=(.*) write-time ", reply)
            if not found or int(found.group(1)) <= 0:
                break
            names.append(found.group(2))
        target.request("dclose")
        if needed is None:
            expect(f'--root: "{folder}" outside was listed: {names}', not names)
        else:
            expect(f'--root: the listing of "{folder}" lacks {needed}: {names}',
                   needed in names)


def served_root(cli, target, options, work):
    layout = Layout(work)
    mark = target.mark()
    serving = cli.start([*options, "--root", windows_path(layout.served), "--timeout", "120",
                         "serve"], cwd=layout.outside)
    serving.connected(target, mark)
    reads(target, layout)
    writes(target, layout)
    listings(target, layout)
    serving.process.send_signal(signal.SIGINT)
    expect_exit("serve --root", serving.wait(10), 130, serving.stdout(), serving.stderr())

    step("--root: run sends FILE's path inside the root, and refuses one outside it")
    program = program_bytes(20000, 11)
    path = os.path.join(layout.served, "bin", "prog.elf")
    os.makedirs(os.path.dirname(path))
    with open(path, "wb") as f:
        f.write(program)
    mark = target.mark()
    result = cli.run([*options, "--root", windows_path(layout.served), "--exit-on",
                      r"^prog\.elf finished$", "--timeout", "30", "run", windows_path(path), "x"])
    expect_exit("run under --root", result.returncode, 0, result.stdout, result.stderr)
    # Named to the target as it names its own paths, "/" between the parts.
    target.wait_line("[cmd] exec-ee argc=2 host:/bin/prog.elf x", 5, mark)
    loaded = f"Loaded /bin/prog.elf: {len(program)} bytes, checksum {zlib.crc32(program):08x}"
    expect(f'run under --root: no "{loaded}"', loaded in result.stdout.splitlines(), result.stdout)

    mark = target.mark()
    result = cli.run([*options, "--root", windows_path(layout.served), "--timeout", "20", "run",
                      layout.outside_windows("secret.txt")])
    expect_exit("run of a file outside --root", result.returncode, 2, result.stdout, result.stderr)
    expect("run of a file outside --root reached the target",
           not any(line.startswith("[cmd] ") for line in target.since(mark)))
