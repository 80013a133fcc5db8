#!/usr/bin/env python3
"""End to end: the window and quorvel-cli share one link. With the window
online, quorvel-cli attaches to it: log prints the target's text, run has
the window serve the file and ends once it is loaded, reset goes through
the window, Ctrl-C detaches without touching the window, and quorvel FILE
hands the file to the running window. A quorvel-cli for another target is
told who holds the log port and for which target. Then quorvel-cli serve
owns the link, taking over the socket the window left, and shares it alike.

usage: shared_link_test.py QUORVEL QUORVEL_CLI TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no X server), 1 on a failure."""
import os
import re
import signal
import subprocess
import sys
import zlib

from e2e_test import MAIN
from harness import (Cli, Display, Network, Quorvel, Target, expect, run_scenario,
                     runtime_folder, step, stop, udp_bound, wait_until, work_folder)


def write(path, content):
    with open(path, "wb") as f:
        f.write(content)
    return path


def scenario(quorvel, quorvel_cli, target_sim, scripts, cleanup, seen):
    work = work_folder(cleanup)
    display = Display(work, cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)
    cli = Cli(quorvel_cli, network, work)

    step("the window takes the link and listens for other front ends")
    config = os.path.join(work, "config", "quorvel")
    os.makedirs(config)
    with open(os.path.join(config, "settings.ini"), "w") as f:
        f.write("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000000\nClearLog=dword:00000000\n"
                f"PS2IP=sz:{network.target.address}\n")
    app = seen["quorvel"] = Quorvel(quorvel, display, network, work, cleanup)
    display.find(MAIN, timeout=20)
    target.wait_line("[conn] request connection accepted", 20)
    owner_socket = os.path.join(runtime_folder(work), "quorvel", "owner")
    wait_until("the owner's socket", lambda: os.path.exists(owner_socket), 10)
    mode = os.stat(os.path.dirname(owner_socket)).st_mode & 0o777
    expect(f"the owner's folder is {oct(mode)}, not 0700", mode == 0o700)

    step("quorvel-cli log attaches and prints the target's text as it comes")
    out = open(os.path.join(work, "log.out"), "w+b")
    err = open(os.path.join(work, "log.err"), "w+")
    log = cli.start(["log"], out, err)
    wait_until("the attached log", lambda: "attached to quorvel" in open(err.name).read(), 10)
    target.say("hello, both of you")
    wait_until("the text in the attached log",
               lambda: b"hello, both of you\n" in open(out.name, "rb").read(), 10)

    step("quorvel-cli run: the window serves the file; the command ends once it is loaded")
    program = bytes((i * 13 + (i >> 9)) & 0xFF for i in range(200000))
    elf = write(os.path.join(work, "shared.elf"), program)
    mark = target.mark()
    result = cli.run(["--until-loaded", "run", elf, "one", "two"], timeout=60)
    expect(f"run ended with {result.returncode}: {result.stderr}", result.returncode == 0)
    expect(f"run did not say it was attached: {result.stderr}",
           re.search(r"attached to quorvel \(process \d+\)", result.stderr))
    checksum = "%08x" % zlib.crc32(program)
    target.wait_line(f"[cmd] exec-ee argc=3 host:{os.path.realpath(elf)} one two", 5, mark)
    target.wait_line(f"[out] Loaded {os.path.realpath(elf)}: {len(program)} bytes, "
                     f"checksum {checksum}", 20, mark)
    wait_until("the program's text in the attached log",
               lambda: b"argv[2] = two\n" in open(out.name, "rb").read(), 10)

    step("quorvel-cli run --watch through the window: a rebuilt FILE runs again")
    mark = target.mark()
    watch_err = open(os.path.join(work, "watch.err"), "w+")
    watching = cli.start(["--watch", "run", elf, "watched"], subprocess.DEVNULL, watch_err)
    exec_line = f"[cmd] exec-ee argc=2 host:{os.path.realpath(elf)} watched"
    after = target.wait_line(exec_line, 15, mark)
    target.wait_line("[out] shared.elf finished", 20, after)
    rebuilt = write(os.path.join(work, "shared.elf.new"), program[::-1])
    os.rename(rebuilt, elf)
    target.wait_line(exec_line, 15, after)
    watching.send_signal(signal.SIGINT)
    code = watching.wait(timeout=10)
    said = open(watch_err.name).read()
    expect(f"run --watch ended with {code}: {said}",
           code == 130 and "shared.elf changed; running it again" in said)

    step("quorvel-cli dump-mem through the window: a new file, then added to with --append")
    dump = os.path.join(work, "memory.bin")
    for words, size in ((["dump-mem"], 0x1000), (["--append", "dump-mem"], 0x2000)):
        result = cli.run([*words[:-1], words[-1], "0x100000", "1000", dump], timeout=60)
        expect(f"{' '.join(words)} ended with {result.returncode}: {result.stderr}",
               result.returncode == 0 and os.path.getsize(dump) == size)
    result = cli.run(["dump-mem", "0x100000", "1000", dump], timeout=30)
    expect(f"a dump into an existing file, no terminal, no option: {result.returncode}, "
           f"{result.stderr!r}", result.returncode == 2 and "say --append or --replace" in
           result.stderr and os.path.getsize(dump) == 0x2000)

    step("quorvel-cli reset goes through the window")
    mark = target.mark()
    result = cli.run(["reset"], timeout=30)
    expect(f"reset ended with {result.returncode}: {result.stderr}", result.returncode == 0)
    target.wait_line("[cmd] reset", 10, mark)

    step("Ctrl-C detaches the attached log; the window goes on")
    log.send_signal(signal.SIGINT)
    code = log.wait(timeout=10)
    expect(f"the detached log ended with {code}", code == 130)
    expect("the window ended with the attached command", app.process.poll() is None, app.text())
    target.wait_line("[conn] request connection accepted", 30, mark)

    step("quorvel FILE hands the file to the running window")
    mark = target.mark()
    handed = network.program.run([quorvel, elf, "handed"], timeout=30,
                                 env=dict(display.env, XDG_RUNTIME_DIR=runtime_folder(work),
                                          XDG_CONFIG_HOME=os.path.join(work, "config")))
    expect(f"quorvel FILE ended with {handed.returncode}: {handed.stderr}",
           handed.returncode == 0 and "handed to quorvel" in handed.stderr)
    target.wait_line(f"[cmd] exec-ee argc=2 host:{os.path.realpath(elf)} handed", 10, mark)

    step("a quorvel-cli for another target is told who holds the port, for which target")
    result = cli.run(["reset"], target="10.213.255.254", timeout=30)
    expect(f"another target: {result.returncode}, {result.stderr!r}",
           result.returncode == 4 and re.search(
               rf"quorvel \(process \d+\) holds the log port for {network.target.address}",
               result.stderr))
    expect("the window ended", app.process.poll() is None, app.text())

    step("with the window closed, quorvel-cli serve owns the link and shares it alike")
    # Ended by a signal, the window leaves its socket behind: the next owner
    # takes it over.
    stop(app.process)
    serve_out = open(os.path.join(work, "serve.out"), "w+b")
    serving = cli.start(["--no-reset", "serve"], serve_out, subprocess.DEVNULL)
    wait_until("the serving owner's log port", lambda: udp_bound(network.program, 0x4712), 10)
    mark = target.mark()
    result = cli.run(["--until-loaded", "run", elf, "served"], timeout=60)
    expect(f"run attached to serve ended with {result.returncode}: {result.stderr}",
           result.returncode == 0 and "attached to quorvel-cli serve" in result.stderr)
    target.wait_line(f"[cmd] exec-ee argc=2 host:{os.path.realpath(elf)} served", 5, mark)
    wait_until("the run's text in the owner's output",
               lambda: b"argv[1] = served\n" in open(serve_out.name, "rb").read(), 15)
    serving.send_signal(signal.SIGINT)
    code = serving.wait(timeout=10)
    expect(f"quorvel-cli serve ended with {code} after its attached run", code == 130)


def main():
    quorvel, quorvel_cli, target_sim, scripts = sys.argv[1:5]
    return run_scenario("shared_link", scenario, quorvel, quorvel_cli, target_sim, scripts)


if __name__ == "__main__":
    sys.exit(main())
