"""What the install tests share: a throw-away install of the build, the
options and commands a program's --help lists, and a manual page as man
shows it."""
import os
import re
import shutil
import subprocess
import tempfile

SKIP = 77


class Skip(Exception):
    pass


def report(check):
    """Runs `check(made)`, which lists the folders it makes in `made` and
    returns the problems it found; prints them and gives the exit status:
    0, 1, or SKIP when the machine cannot run the check."""
    made = []
    try:
        problems = check(made)
    except Skip as why:
        print(f"SKIPPED: {why}")
        return SKIP
    finally:
        for folder in made:
            shutil.rmtree(folder, ignore_errors=True)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def need(*tools):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        raise Skip(f"not installed: {', '.join(missing)}")


def install(build, cleanup_list):
    """Installs the build into a fresh prefix, as `cmake --install` would into
    /usr/local, and returns the prefix."""
    prefix = tempfile.mkdtemp(prefix="quorvel-install-")
    cleanup_list.append(prefix)
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   capture_output=True, text=True, timeout=120)
    return prefix


def help_text(program):
    return subprocess.run([program, "--help"], check=True, capture_output=True, text=True,
                          timeout=20).stdout


# An indented line that begins with options, aliases split by commas:
# "  -h,--help  ...", "  -h, --help  ...", "  --target ADDRESS  ...".
OPTION_LINE = re.compile(r"^\s+(-[-\w]*(?:,\s*-[-\w]*)*)(?:\s|$)")


def options_of(text):
    found = set()
    for line in text.splitlines():
        match = OPTION_LINE.match(line)
        if match:
            found.update(option.strip() for option in match.group(1).split(","))
    return found


def listed_under(text, heading):
    """The indented lines under a heading of --help, up to the next one."""
    lines, inside = [], False
    for line in text.splitlines():
        if re.match(heading, line):
            inside = True
        elif inside and re.match(r"^\S", line):
            inside = False
        elif inside:
            lines.append(line)
    return lines


def commands_of_help(text):
    """The words listed under a "Subcommands:" or "Commands:" heading: those at
    the heading's own indentation, not the words that begin a description's
    continued line further in."""
    entries = []
    for line in listed_under(text, r"^(Sub)?[Cc]ommands:"):
        match = re.match(r"^(\s+)([a-z][\w-]*)(?:\s|$)", line)
        if match:
            entries.append((len(match.group(1)), match.group(2)))
    if not entries:
        return set()
    column = min(indent for indent, _ in entries)
    return {word for indent, word in entries if indent == column}


def exit_statuses_of_help(text):
    """The numbers listed under an "Exit status:" heading."""
    return {match.group(1) for line in listed_under(text, r"^Exit status:")
            if (match := re.match(r"^\s+(\d+)\s", line))}


def rendered_page(page):
    """The page as man shows it on a wide terminal, without formatting."""
    env = dict(os.environ, MANWIDTH="200", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    return subprocess.run(["man", "-l", page], check=True, capture_output=True, text=True,
                          env=env, timeout=30).stdout


def section(page_text, heading):
    """The lines of one section of a rendered page."""
    lines, inside = [], False
    for line in page_text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            inside = line == heading
        elif inside:
            lines.append(line)
    return lines


def terms(lines):
    """The terms a section defines: the lines at the first indent, not its
    paragraphs, which man indents further."""
    return [line for line in lines if re.match(r"^ {7}\S", line)]
