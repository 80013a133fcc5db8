#!/usr/bin/env python3
"""Shell completion of quorvel-cli as each shell finds it in a throw-away
install: bash through bash-completion's loader, fish through its vendor
folder, zsh through compinit. The same table of command lines is completed
in each shell; the offered options and commands are those --help lists.

usage: completion_test.py BUILD_DIR QUORVEL_CLI
Exits 0 when every check passed, 77 when bash-completion is not installed,
1 on a failure."""
import os
import shutil
import subprocess
import sys
import tempfile

from installed import Skip, commands_of_help, help_text, install, need, options_of, report

SETS = {"all", "dma", "intc", "timer", "gs", "sif", "fifo", "gif", "vif0", "ipu", "vu0", "vu1"}
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def cases(helped):
    """Command line before <TAB>, then what the offer must be: a set it must
    equal, or ("has", set) for what it must hold and ("not", set) for what it
    must lack."""
    files = ("has", {"demo.elf", "mem.bin"})
    return (
        ("quorvel-cli re", {"reset"}),
        ("quorvel-cli dump-regs ", SETS),
        ("quorvel-cli --quiet dump-regs v", {"vif0", "vu0", "vu1"}),
        ("quorvel-cli ", commands_of_help(helped)),
        ("quorvel-cli -", options_of(helped)),
        ("quorvel-cli --no-", {"--no-progress", "--no-reset"}),
        ("quorvel-cli --target 10.0.0.2 r", {"reset", "run"}),
        ("quorvel-cli --timeout 5 ", commands_of_help(helped)),
        ("quorvel-cli --exit-on ", set()),
        ("quorvel-cli --root ", ("not", {"demo.elf"})),
        ("quorvel-cli --root a", {"a-folder"}),
        ("quorvel-cli run ", files),
        ("quorvel-cli run de", {"demo.elf"}),
        ("quorvel-cli run demo.elf -v ", files),
        ("quorvel-cli vu ", {"start", "stop"}),
        ("quorvel-cli vu stop ", {"0", "1"}),
        ("quorvel-cli dump-mem ", ("not", {"demo.elf"})),
        ("quorvel-cli dump-mem 0x100000 1000 ", files),
        ("quorvel-cli dump-regs gs ", files),
        ("quorvel-cli reset ", ("not", {"demo.elf"})),
    )


def bash_offers(prefix, work, lines):
    script = [f"source {BASH_COMPLETION}",
              'unset BASH_COMPLETION_USER_DIR',
              '__load_completion quorvel-cli || { echo "not found by bash-completion"; exit 3; }',
              'registered=$(complete -p quorvel-cli); func=${registered#*-F }; func=${func%% *}',
              '''offer() {
                   COMP_LINE=$1; COMP_POINT=${#COMP_LINE}
                   read -ra COMP_WORDS <<<"$COMP_LINE"
                   [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
                   COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
                   "$func" quorvel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
                   printf '%s\\n' "${COMPREPLY[@]}" @@
               }''']
    script += ["offer " + shell_quote(line) for line in lines]
    return run_shell(["bash", "--norc", "--noprofile", "-c", "\n".join(script)], prefix, work)


def fish_offers(prefix, work, lines):
    script = [f"complete -C{shell_quote(line)}; echo @@" for line in lines]
    result = run_shell(["fish", "-c", "\n".join(script)], prefix, work)
    # fish adds a description after a tab, and a slash to folders.
    return [{offer.split("\t")[0].rstrip("/") for offer in offers} for offers in result]


def run_shell(command, prefix, work):
    """Runs the shell in the folder of the files to complete, with a home of
    its own and the install's folders first; fish completes only commands
    it finds on the path."""
    home = os.path.join(prefix, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_DIRS=f"{prefix}/share:/usr/share",
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               PATH=f"{prefix}/bin:{os.environ.get('PATH', '/usr/bin:/bin')}")
    result = subprocess.run(command, cwd=work, env=env, capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"{command[0]} ended with {result.returncode}: "
                             f"{result.stdout}{result.stderr}")
    offers, current = [], set()
    for line in result.stdout.splitlines():
        if line == "@@":
            offers.append(current)
            current = set()
        elif line:
            current.add(line)
    return offers


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def compare(shell, table, offers):
    problems = []
    for (line, wanted), offered in zip(table, offers):
        if isinstance(wanted, tuple):
            kind, words = wanted
            bad = words - offered if kind == "has" else words & offered
            if bad:
                problems.append(f"{shell}: {line!r}<TAB> offers {sorted(offered)}; "
                                f"{'missing' if kind == 'has' else 'not wanted'}: {sorted(bad)}")
        elif offered != wanted:
            problems.append(f"{shell}: {line!r}<TAB> offers {sorted(offered)}, "
                            f"not {sorted(wanted)}")
    if len(offers) != len(table):
        problems.append(f"{shell}: {len(offers)} answers for {len(table)} lines")
    return problems


def zsh_offers(prefix, work, lines):
    """zsh completes only inside its line editor: a zsh on a pseudo-terminal
    is sent each line and a <TAB>, with the installed folder in fpath."""
    folders = [root for root, _, names in os.walk(os.path.join(prefix, "share", "zsh"))
               if "_quorvel-cli" in names]
    if len(folders) != 1:
        raise AssertionError(f"zsh: _quorvel-cli installed in {folders}")
    driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zsh_complete.zsh")
    offers = run_shell(["zsh", "-f", driver, folders[0], *lines], prefix, work)
    return [{offer.strip().rstrip("/") for offer in offered} for offered in offers]


def main():
    build, cli = sys.argv[1:3]

    def check(made):
        need("bash")
        if not os.path.exists(BASH_COMPLETION):
            raise Skip("bash-completion is not installed")
        prefix = install(build, made)
        work = tempfile.mkdtemp(prefix="quorvel-completion-")
        made.append(work)
        for name in ("demo.elf", "mem.bin"):
            open(os.path.join(work, name), "w").close()
        os.mkdir(os.path.join(work, "a-folder"))
        table = cases(help_text(cli))
        lines = [line for line, _ in table]
        problems = compare("bash", table, bash_offers(prefix, work, lines))
        if shutil.which("fish"):
            problems += compare("fish", table, fish_offers(prefix, work, lines))
        else:
            print("fish is not installed: its completion is not checked")
        if shutil.which("zsh"):
            problems += compare("zsh", table, zsh_offers(prefix, work, lines))
        else:
            print("zsh is not installed: its completion is not checked")
        return problems
    return report(check)


if __name__ == "__main__":
    sys.exit(main())
