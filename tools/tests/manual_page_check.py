#!/usr/bin/env python3
"""Checks that the manual page and the tool's own help agree.

The manual page, rendered by groff, must list in its SYNOPSIS exactly the
usage lines that `ecu-identify --help` and `ecu-identify COMMAND --help`
print (the words after two blanks at the end of a usage line are its
comment); every option any help names must stand in the page; every command
of the help must have a line in the page's EXIT STATUS.

Usage: manual_page_check.py TOOL MANUAL_PAGE
"""

import re
import subprocess
import sys

SECTION = re.compile(r"^[A-Z][A-Z ]+$")
OPTION = re.compile(r"(?<![\w-])--[a-z][a-z-]*")


def help_text(tool, *words):
    done = subprocess.run([tool, *words, "--help"], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit(f"{tool} {' '.join(words)} --help: exit status {done.returncode}")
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


def sections(page):
    rendered = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=1000n", "-P-cbou", page], capture_output=True,
                              text=True, check=True).stdout
    found = {}
    name = None
    for line in rendered.splitlines():
        if SECTION.match(line):
            name = line
            found[name] = []
        elif name is not None:
            found[name].append(line)
    return found


def main():
    tool, page = sys.argv[1:3]
    top = help_text(tool)
    helps = {"": top}
    for word in commands(top):
        helps[word] = help_text(tool, word)
    page_sections = sections(page)
    synopsis = {" ".join(line.split()) for line in page_sections.get("SYNOPSIS", []) if line.strip()}
    whole = "\n".join("\n".join(lines) for lines in page_sections.values())
    failures = []
    usages = set()
    for word, text in helps.items():
        for line in usage_lines(text):
            usages.add(line)
            if line not in synopsis:
                failures.append(f"usage line of '{word or 'ecu-identify'} --help' not in the SYNOPSIS: {line}")
        for option in sorted(set(OPTION.findall(text))):
            if option not in whole:
                failures.append(f"option {option} of '{word or 'ecu-identify'} --help' not in the manual page")
    for line in sorted(synopsis - usages):
        failures.append(f"SYNOPSIS line that no --help prints: {line}")
    exit_status = "\n".join(page_sections.get("EXIT STATUS", []))
    for word in helps:
        if word and not re.search(rf"(?<![\w-]){re.escape(word)}(?![\w-])", exit_status):
            failures.append(f"command {word} has no line in EXIT STATUS")
    for failure in failures:
        print(f"FAILED {failure}")
    checked = len(usages) + len(helps)
    print(f"{checked - len(failures) if checked > len(failures) else 0} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
