"""quorvel-cli run --until-loaded and run --watch against the simulated
target: leaving once the target has the program while it runs on, and
running a rewritten file again under the same rules."""
import os
import signal
import time
import zlib

from cli_fixture import expect_exit, program_bytes
from harness import expect, step, wait_until


def loaded_line(path, content):
    return f"[out] Loaded {path}: {len(content)} bytes, checksum {zlib.crc32(content):08x}"


def until_loaded(run):
    step("--until-loaded ends with 0 once the target has the file, the program running on")
    program = program_bytes(600000, 21)
    path = run.file("started.elf", program)
    mark = run.target.mark()
    cli = run.start(["--no-reset", "--until-loaded", "--timeout", "30", "run", path, "-v"])
    code = cli.wait(20)
    out, err = cli.stdout(), cli.stderr()
    expect_exit("--until-loaded", code, 0, out, err)
    expect("--until-loaded does not say the target has the file",
           f"quorvel-cli: the target has loaded {path}\n" in err, err)
    # The target had the whole file when the command line left, and went on
    # to run it: nothing was cut short, reset or shut down.
    run.target.wait_line(loaded_line(path, program), 5, mark)
    run.target.wait_line("[out] started.elf finished", 5, mark)
    seen = run.target.since(mark)
    expect("--until-loaded left the target without its file or reset it",
           not any("lost the request connection" in line or line in ("[cmd] reset",
                                                                    "[cmd] power-off")
                   for line in seen), "\n".join(seen))
    expect(f"--until-loaded took {cli.elapsed:.1f} s", cli.elapsed < 10)

    step("--until-loaded and --watch are refused together")
    result = run.run(["--until-loaded", "--watch", "run", path])
    expect_exit("--until-loaded --watch", result.returncode, 2, result.stdout, result.stderr)
    expect("the refusal names neither option",
           "--until-loaded and --watch cannot go together" in result.stderr, result.stderr)


def execs(run, mark):
    return [line for line in run.target.since(mark) if line.startswith("[cmd] exec-ee")]


def watched(run):
    step("--watch runs a rewritten file again, reset as set; --fail-on ends only the run")
    first = program_bytes(200000, 31)
    path = run.file("watched.elf", first)
    mark = run.target.mark()
    cli = run.start(["--watch", "--reset", "--fail-on", r"^argv\[1\] = again$", "--timeout", "60",
                     "run", path, "again"])
    run.target.wait_line(loaded_line(path, first), 15, mark)
    wait_until("the first run's verdict on stderr",
               lambda: "the run failed; waiting for" in cli.stderr(), 5)
    expect("--fail-on ended the watch", cli.process.poll() is None, cli.stderr())

    # A build that writes the file in place in several steps, then renames
    # its final result over it: one run, of what it left last.
    second = program_bytes(150000, 32)
    for size in (1000, 50000):
        with open(path, "wb") as f:
            f.write(second[:size])
        time.sleep(0.05)
    run.file("watched.elf.tmp", second)
    os.rename(run.file("watched.elf.tmp"), path)
    after = run.target.wait_line(loaded_line(path, second), 20, mark)
    resets = [line for line in run.target.since(mark)[:after] if line == "[cmd] reset"]
    expect(f"the runs went out after {len(resets)} resets, not one each", len(resets) == 2,
           "\n".join(run.target.since(mark)))

    # A linker that removes the file first: said once, run again when back.
    gone_at = run.target.mark()
    os.unlink(path)
    wait_until("the word that the file is gone",
               lambda: f"quorvel-cli: {path} is gone; waiting for it to come back" in cli.stderr(),
               5)
    third = program_bytes(90000, 33)
    run.file("watched.elf", third)
    run.target.wait_line(loaded_line(path, third), 20, gone_at)
    time.sleep(0.5)  # room for a run too many to show
    cli.process.send_signal(signal.SIGINT)
    code = cli.wait(10)
    out, err = cli.stdout(), cli.stderr()
    expect_exit("--watch after Ctrl-C", code, 130, out, err)
    expect(f"the target saw {len(execs(run, mark))} runs, not 3", len(execs(run, mark)) == 3,
           "\n".join(execs(run, mark)))
    said = err.count(f"quorvel-cli: {path} changed; running it again\n")
    expect(f"stderr says {said} times that the file changed, not 2", said == 2, err)
    for content in (first, second, third):
        line = loaded_line(path, content)[len("[out] "):]
        expect(f'stdout lacks "{line}"', line in out.splitlines(), out)
