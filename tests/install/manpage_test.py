#!/usr/bin/env python3
"""The manual pages against the programs: every option a program's --help
lists is described in its page, and the page describes no option that
--help lacks; quorvel-cli's commands and exit statuses likewise. The installed pages are the
ones man finds below the prefix.

usage: manpage_test.py BUILD_DIR PROGRAM...
Exits 0 when every check passed, 77 when man is not installed, 1 on a failure."""
import os
import subprocess
import sys

from installed import (commands_of_help, exit_statuses_of_help, help_text, install, need,
                       options_of, rendered_page, report, section, terms)


def check_program(program, prefix):
    name = os.path.basename(program)
    page = os.path.join(prefix, "share", "man", "man1", f"{name}.1.gz")
    found = subprocess.run(["man", "-w", name], capture_output=True, text=True, timeout=30,
                           env=dict(os.environ, MANPATH=os.path.join(prefix, "share", "man")))
    problems = []
    if found.stdout.strip() != page:
        problems.append(f"man -w {name} finds {found.stdout.strip() or 'nothing'}, not {page}")
    text = rendered_page(page)
    helped = help_text(program)

    in_help = options_of(helped)
    in_page = options_of("\n".join(terms(section(text, "OPTIONS"))))
    for option in sorted(in_help - in_page):
        problems.append(f"{name} --help lists {option}, the page's OPTIONS do not")
    for option in sorted(in_page - in_help):
        problems.append(f"the page of {name} describes {option}, {name} --help does not list it")

    for what, heading, listed in (("command", "COMMANDS", commands_of_help(helped)),
                                  ("exit status", "EXIT STATUS", exit_statuses_of_help(helped))):
        if not listed:
            continue
        in_page = {term.split()[0] for term in terms(section(text, heading))}
        for word in sorted(listed - in_page):
            problems.append(f"{name} --help lists the {what} {word}, the page does not")
        for word in sorted(in_page - listed):
            problems.append(f"the page of {name} describes the {what} {word}, --help does not")

    for heading in ("SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
                    "EXAMPLES"):
        if not section(text, heading):
            problems.append(f"the page of {name} has no {heading} section")
    return problems


def main():
    build, programs = sys.argv[1], sys.argv[2:]

    def check(made):
        need("man")
        prefix = install(build, made)
        return [p for program in programs for p in check_program(program, prefix)]
    return report(check)


if __name__ == "__main__":
    sys.exit(main())
