#!/usr/bin/env python3
"""Checks that the manual page and the tool's own help agree.

The manual page, rendered by groff, must render without a warning and list
in its SYNOPSIS exactly the usage lines that `ecu-identify --help` and
`ecu-identify COMMAND --help` print, each once (the words after two blanks
at the end of a usage line are its comment). Every option any help names
must stand in the page as an item of its own (a line that starts with it,
"-o, --output FILE" naming both), and the page must name no option that no
help names. Every command of the help must have a paragraph of its own in
the page's EXIT STATUS, one that starts with the command word.

Exit status 0 when everything agrees, 1 when something does not (each
failure named), 77 when groff is not installed (the test is skipped).

Usage: manual_page_check.py TOOL MANUAL_PAGE
"""

import re
import shutil
import subprocess
import sys

SKIPPED = 77
SECTION = re.compile(r"^[A-Z][A-Z ]+$")
# A long option ("--record-file") or a short one ("-o"), as a word of its own.
OPTION = re.compile(r"(?<![\w-])(?:--[a-z][a-z-]*|-[a-zA-Z])(?![\w-])")
# The options at the start of an item: "--json", "--batch FILE|-", "-o, --output FILE".
ITEM = re.compile(r"^(?:-[\w-]+(?: [A-Z_|-]+)?(?:, |\s|$))+")
# groff may render a hyphen or a minus sign as a character of its own.
DASHES = str.maketrans({"\u2010": "-", "\u2011": "-", "\u2212": "-"})


def help_text(tool, *words):
    done = subprocess.run([tool, *words, "--help"], capture_output=True, text=True, check=False, timeout=60)
    if done.returncode != 0 or done.stderr:
        raise SystemExit(f"{tool} {' '.join(words)} --help: exit status {done.returncode}, {done.stderr!r}")
    return done.stdout


def usage_lines(text):
    """The usage lines at the top of a help text, without their comments."""
    lines = []
    for line in text.splitlines():
        if line.startswith("usage: "):
            line = line[len("usage: "):]
        elif lines and line.startswith("       ecu-identify"):
            line = line.strip()
        else:
            if lines:
                break
            continue
        lines.append(" ".join(re.split(r"\s{2,}", line.strip())[0].split()))
    return lines


def commands(text):
    """The command words of the help's "Commands:" block."""
    words = []
    inside = False
    for line in text.splitlines():
        if line == "Commands:":
            inside = True
        elif inside and line.startswith("  ") and line.strip():
            words.append(line.split()[0])
        elif inside:
            break
    return words


def render(page):
    """The page as groff renders it, one paragraph a line, and its warnings."""
    done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rLL=1000n", "-P-cbou", page], capture_output=True,
                          text=True, check=False, timeout=60)
    if done.returncode != 0:
        raise SystemExit(f"groff {page}: exit status {done.returncode}: {done.stderr}")
    return done.stdout.translate(DASHES), done.stderr


def sections(rendered):
    found = {}
    name = None
    for line in rendered.splitlines():
        if SECTION.match(line):
            name = line
            found[name] = []
        elif name is not None:
            found[name].append(line)
    return found


def item_options(lines):
    """The options that start a line: the items that describe them."""
    options = set()
    for line in lines:
        match = ITEM.match(line.strip())
        if match:
            options.update(OPTION.findall(match.group(0)))
    return options


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    tool, page = sys.argv[1:3]
    if shutil.which("groff") is None:
        print("SKIPPED: groff is not installed")
        return SKIPPED
    top = help_text(tool)
    helps = {"": top}
    for word in commands(top):
        helps[word] = help_text(tool, word)
    rendered, warnings = render(page)
    page_sections = sections(rendered)
    all_lines = [line for lines in page_sections.values() for line in lines]
    synopsis_lines = [" ".join(line.split()) for line in page_sections.get("SYNOPSIS", []) if line.strip()]
    synopsis = set(synopsis_lines)
    page_options = set(OPTION.findall("\n".join(all_lines)))
    items = item_options(all_lines)

    failures = []
    checks = 0

    def check(holds, failure):
        nonlocal checks
        checks += 1
        if not holds:
            failures.append(failure)

    check(not warnings, f"groff warns about the page: {warnings.strip()}")
    check(len(helps) > 1, "the help lists no command")
    usages = set()
    help_options = set()
    for word, text in helps.items():
        name = f"'{word + ' ' if word else ''}--help'"
        lines = usage_lines(text)
        check(bool(lines), f"{name} prints no usage line")
        for line in lines:
            usages.add(line)
            check(line in synopsis, f"usage line of {name} not in the SYNOPSIS: {line}")
        for option in sorted(set(OPTION.findall(text))):
            help_options.add(option)
            check(option in items, f"option {option} of {name} has no item of its own in the manual page")
    for line in sorted(synopsis - usages):
        check(False, f"SYNOPSIS line that no --help prints: {line}")
    for line in sorted({line for line in synopsis_lines if synopsis_lines.count(line) > 1}):
        check(False, f"SYNOPSIS line given more than once: {line}")
    for option in sorted(page_options - help_options):
        check(False, f"option {option} of the manual page that no --help names")
    exit_status = [line.split() for line in page_sections.get("EXIT STATUS", []) if line.strip()]
    for word in helps:
        if word:
            check(any(words[0] == word for words in exit_status), f"command {word} has no paragraph in EXIT STATUS")
    for failure in failures:
        print(f"FAILED {failure}")
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
