"""quorvel-cli with a hostile terminal: a standard output nobody reads, a
reader that goes away, a full disk, closed descriptors, a narrow or dumb
terminal, and signals at a question. Also what it refuses before anything
is sent, and the paths its error lines name."""
import fcntl
import os
import re
import signal
import struct
import subprocess
import tempfile
import termios
import time

from cli_fixture import expect_exit, program_bytes
from harness import expect, step, stop, wait_until

LINE = "x" * 1000


def start(run, words, **popen):
    """quorvel-cli in its namespace with the streams given."""
    process = run.network.program.start(run.cli.command(words), env=run.cli.env, **popen)
    run.cleanup.callback(stop, process)
    return process


def flood(run, count, mark_text="flood"):
    """The target says `count` long lines, in batches its console takes."""
    for first in range(0, count, 50):
        mark = run.target.mark()
        batch = [f"say {mark_text} {i} {LINE}" for i in range(first, min(first + 50, count))]
        run.target.type(*batch)
        run.target.wait_answers(len(batch), mark, 30)


def connected(run, mark):
    wait_until("the target's request connection",
               lambda: "[conn] request connection accepted" in run.target.since(mark), 10)


def ended(process, timeout, what):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{what}: still running after {timeout} s")


def unread_output(run):
    step("a standard output nobody reads holds neither the file service nor SIGTERM")
    served = run.file("served.txt", b"served while stdout is stuck")
    err = run.file("unread.err")
    mark = run.target.mark()
    with open(err, "wb") as err_file:
        cli = start(run, ["--timeout", "120", "serve"], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=err_file)
    connected(run, mark)
    flood(run, 1300)  # more than the pipe and the output bound together
    began = time.monotonic()
    reply = run.target.request(f"open {served} 1")
    expect(f"the open was not answered while stdout was stuck: {reply}",
           re.fullmatch(r"\[reply\] open -> \d+", reply), reply)
    expect(f"the open took {time.monotonic() - began:.2f} s", time.monotonic() - began < 2)
    cli.send_signal(signal.SIGTERM)
    began = time.monotonic()
    code = ended(cli, 5, "serve after SIGTERM with stdout stuck")
    expect(f"SIGTERM took {time.monotonic() - began:.2f} s", time.monotonic() - began < 2)
    with open(err, encoding="utf-8", errors="replace") as f:
        said = f.read()
    expect_exit("serve with stdout stuck, then SIGTERM", code, 143, "(not read)", said)
    expect("nothing said how much of the target's output was dropped",
           re.search(r"standard output was not read fast enough: \d+ lines", said), said)
    cli.stdout.close()


def reader_gone(run):
    step("a reader that goes away ends the command with 141 at once, like head -n 1")
    head = subprocess.Popen(["head", "-n", "1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    run.cleanup.callback(stop, head)
    err = run.file("head.err")
    with open(err, "wb") as err_file:
        cli = start(run, ["--timeout", "60", "log"], stdin=subprocess.DEVNULL, stdout=head.stdin,
                    stderr=err_file)
    head.stdin.close()
    wait_until("quorvel-cli's status line", lambda: os.path.getsize(err) > 0, 10)
    run.target.say("the first line")
    run.target.say("the second line")
    first = head.stdout.read()
    head.wait(10)
    expect("head did not get the first line", first == b"the first line\n", first)
    began = time.monotonic()
    code = ended(cli, 5, "log after its reader went away")
    with open(err, encoding="utf-8", errors="replace") as f:
        said = f.read()
    expect_exit("log | head -n 1", code, 141, "", said)
    expect(f"it took {time.monotonic() - began:.2f} s to end", time.monotonic() - began < 2)
    expect("the end of the reader was told as an error", "error" not in said.lower(), said)


def full_disk(run):
    step("a full disk on stdout ends the command with 5 and says so")
    folder = tempfile.mkdtemp(prefix="quorvel-full-")
    run.cleanup.callback(os.rmdir, folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder], check=True,
                   timeout=30)
    run.cleanup.callback(subprocess.run, ["umount", folder], timeout=30)
    out_path = os.path.join(folder, "out.txt")
    with open(out_path, "wb") as out, tempfile.TemporaryFile() as err:
        cli = start(run, ["--timeout", "60", "log"], stdin=subprocess.DEVNULL, stdout=out,
                    stderr=err)
        wait_until("quorvel-cli's status line", lambda: os.fstat(err.fileno()).st_size > 0, 10)
        flood(run, 200, "disk")  # 200 kB into 64 kB
        code = ended(cli, 10, "log onto a full disk")
        err.seek(0)
        said = err.read().decode("utf-8", "replace")
    expect_exit("log onto a full disk", code, 5, "", said)
    expect("the reason is not told",
           "cannot write the target's output to standard output: No space left on device" in said,
           said)


def closed_descriptors(run):
    step("a closed stdout ends with 5 once there is output; a closed stderr never ends a session")
    shell = 'exec "$@" {}'
    for what, redirect, words, status, expected in (
            ("stdout closed", ">&-", ["--timeout", "20", "log"], 5, "Bad file descriptor"),
            ("stderr closed", "2>&-",
             ["--timeout", "20", "--exit-on", "^DONE$", "serve"], 0, None)):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            mark = run.target.mark()
            cli = run.network.program.start(
                ["bash", "-c", shell.format(redirect), "bash", *run.cli.command(words)],
                env=run.cli.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            run.cleanup.callback(stop, cli)
            time.sleep(1)  # its log port
            if what == "stderr closed":
                connected(run, mark)
                # An error line for standard error, which is closed.
                reply = run.target.request("open /no/such/file 1")
                expect(f"{what}: the open of a missing file: {reply}", reply.endswith("-> -1"),
                       reply)
            run.target.say("DONE")
            code = ended(cli, 10, what)
            out.seek(0)
            err.seek(0)
            said = out.read().decode("utf-8", "replace") + err.read().decode("utf-8", "replace")
        expect_exit(what, code, status, "", said)
        if expected:
            expect(f"{what}: the reason is not told", expected in said, said)


def question(run):
    step("Ctrl-C at the dump's question ends it with 130 at once, nothing sent")
    path = run.file("asked.bin", b"KEEP")
    primary, secondary = os.openpty()
    mark = run.target.mark()
    cli = start(run, ["dump-mem", "0x100000", "10", path], stdin=secondary, stdout=secondary,
                stderr=secondary)
    os.close(secondary)
    seen = b""

    def asked():
        nonlocal seen
        try:
            seen += os.read(primary, 4096)
        except OSError:
            pass
        return b"Replace it?" in seen
    fcntl.fcntl(primary, fcntl.F_SETFL, os.O_NONBLOCK)
    wait_until("the question", asked, 10)
    expect("the question uses the window's wording", b"click" not in seen, seen)
    cli.send_signal(signal.SIGINT)
    began = time.monotonic()
    code = ended(cli, 5, "dump-mem at its question after Ctrl-C")
    os.close(primary)
    expect_exit("Ctrl-C at the question", code, 130, "", seen.decode("utf-8", "replace"))
    expect(f"it took {time.monotonic() - began:.2f} s", time.monotonic() - began < 1)
    expect("a dump went out", not any(line.startswith("[cmd] ")
                                      for line in run.target.since(mark)))
    with open(path, "rb") as f:
        expect("the file changed", f.read() == b"KEEP")


def progress(run):
    step("the progress line fits a 50-column terminal, without control codes on a dumb one")
    program = run.file("progress.elf", program_bytes(3_000_000, 5))
    for term in ("xterm", "dumb"):
        primary, secondary = os.openpty()
        fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 50, 0, 0))
        env = dict(run.cli.env, TERM=term)
        with tempfile.TemporaryFile() as out:
            cli = run.network.program.start(
                run.cli.command(["--no-reset", "--exit-on", "finished$", "--timeout", "60",
                                 "run", program]),
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=secondary)
            run.cleanup.callback(stop, cli)
            os.close(secondary)
            drawn = b""
            while True:
                try:
                    chunk = os.read(primary, 65536)
                except OSError:  # the last writer closed the terminal
                    break
                if not chunk:
                    break
                drawn += chunk
            code = ended(cli, 30, f"run with TERM={term}")
            os.close(primary)
        text = drawn.decode("utf-8", "replace")
        expect_exit(f"run with TERM={term}", code, 0, "", text)
        bars = [part for part in re.split(r"[\r\n]", text) if part.startswith("[")]
        expect(f"TERM={term}: no progress line was drawn", bars, text)
        for bar in bars:
            shown = re.sub(r"\x1b\[K", "", bar).rstrip(" ")
            expect(f"TERM={term}: a progress line of {len(shown)} columns: {shown!r}",
                   len(shown) <= 49)
        expect(f"TERM={term}: control codes {'sent' if term == 'dumb' else 'missing'}",
               ("\x1b" in text) == (term != "dumb"), repr(text[:400]))


def refusals(run):
    step("refused before anything is sent: a FILE that cannot be run or dumped into")
    folder = run.file("a-folder")
    os.makedirs(folder, exist_ok=True)
    fifo = run.file("a-fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    cases = (
        ("run of a missing file", ["run", run.file("nosuch.elf")], "No such file or directory"),
        ("run of a folder", ["run", folder], "is a folder"),
        ("dump into a folder", ["--replace", "dump-mem", "0", "10", folder], "is a folder"),
        ("dump into a FIFO", ["--replace", "dump-mem", "0", "10", fifo], "FIFO"),
        ("dump where it cannot be created",
         ["dump-regs", "all", "/proc/quorvel-dump.txt"], "cannot create /proc/quorvel-dump.txt"),
        ("--root that is no folder", ["--root", run.file("not-a-folder.txt", b"x"), "serve"],
         "is not a folder"),
        ("--root that does not exist", ["--root", run.file("no-such-folder"), "serve"],
         "No such file or directory"),
        ("register dump into an existing file, no terminal",
         ["dump-regs", "gs", run.file("existing.txt", b"KEEP")], "--append or --replace"),
    )
    for what, words, said in cases:
        mark = run.target.mark()
        result = run.run(words)
        expect_exit(what, result.returncode, 2, result.stdout, result.stderr)
        expect(f"{what}: the reason is not told", said in result.stderr, result.stderr)
        expect(f"{what}: took {result.elapsed:.1f} s", result.elapsed < 3)
        expect(f"{what}: something went out", not any(
            line.startswith("[cmd] ") for line in run.target.since(mark)))


def error_lines(run):
    step("an open the target asks for that fails is named, with the path it asked for")
    err = run.file("named.err")
    mark = run.target.mark()
    with open(err, "wb") as err_file:
        cli = start(run, ["--timeout", "30", "--exit-on", "^DONE$", "serve"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err_file)
    connected(run, mark)
    missing = run.file("not-here.bin")
    reply = run.target.request(f"open {missing} 1")
    expect(f"the open of a missing file: {reply}", reply.endswith("-> -1"), reply)
    run.target.say("DONE")
    code = ended(cli, 10, "serve")
    with open(err, encoding="utf-8", errors="replace") as f:
        said = f.read()
    expect_exit("serve", code, 0, "", said)
    expect("the failed open does not name its path",
           f"quorvel-cli: cannot open {missing} for the target: No such file or directory" in said,
           said)
    expect("the window's box text reached the terminal", "ERRRRRROR" not in said, said)


def terminal(run):
    for section in (refusals, error_lines, question, progress, unread_output, reader_gone,
                    full_disk, closed_descriptors):
        section(run)
