#!/usr/bin/env python3
"""Runs the shell examples of the documents and compares their output.

An example is a line "$ COMMAND" inside a code block (indented by four blanks
or fenced), followed by the output the command prints, standard output and
standard error together, up to the next "$ " line, the next comment line
("# ...") or the end of the block. A last output line "(exit status N)" is
the command's exit status; without it the status must be 0. A command line
ending in a backslash goes on in the next line.

A fenced block whose info string holds "file=NAME" is not run: its text is
written to NAME in the document's working folder before the examples that
follow it, so that they can read it.

Each document runs in a fresh working folder of its own, with PATH starting
at the installed tree's bin/ and the install prefix written as /usr/local in
the output. --update rewrites the documents with the output seen.

The Python examples of a document (">>> " lines and their output, inside its
code blocks) run after its shell examples, as one doctest session in a fresh
working folder that holds every file block of the document, with the
installed package first on the module path; white space in their output is
compared folded, so that a long line may wrap.

Usage: doc_examples.py [--update] --prefix DIR DOCUMENT...
"""

import argparse
import doctest
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from typing import List, Optional

DOCUMENTED_PREFIX = "/usr/local"
STATUS_LINE = re.compile(r"^\(exit status (\d+)\)$")
FENCE = re.compile(r"^(\s*)(```+|~~~+)(.*)$")


@dataclass
class Example:
    command: str
    output: List[str] = field(default_factory=list)
    status: int = 0
    # Where the expected output stands in the document: lines [first, end).
    first: int = 0
    end: int = 0
    indent: str = ""


@dataclass
class FileBlock:
    name: str
    text: str


def blocks_of(lines):
    """Yields (kind, indent, start, end, info) for each code block, the lines
    [start, end) being its body."""
    i = 0
    n = len(lines)
    previous_blank = True
    while i < n:
        line = lines[i]
        fence = FENCE.match(line)
        if fence:
            indent, marker, info = fence.group(1), fence.group(2), fence.group(3).strip()
            j = i + 1
            while j < n and not lines[j].strip().startswith(marker):
                j += 1
            yield ("fenced", indent, i + 1, j, info)
            i = j + 1
            previous_blank = False
            continue
        if previous_blank and line.startswith("    ") and line.strip():
            j = i
            while j < n and (lines[j].startswith("    ") or not lines[j].strip()):
                j += 1
            end = j
            while end > i and not lines[end - 1].strip():
                end -= 1
            yield ("indented", "    ", i, end, "")
            i = end
            previous_blank = False
            continue
        previous_blank = not line.strip()
        i += 1


def parse(lines):
    """The document's examples and file blocks, in their order."""
    items = []
    for kind, indent, start, end, info in blocks_of(lines):
        body = [l[len(indent):] if l.startswith(indent) else l.lstrip() for l in lines[start:end]]
        file_match = re.search(r"\bfile=(\S+)", info)
        if file_match:
            items.append(FileBlock(file_match.group(1), "".join(l + "\n" for l in body)))
            continue
        if kind == "fenced" and info not in ("", "console", "sh", "shell", "bash", "text"):
            continue
        current: Optional[Example] = None
        k = 0
        while k < len(body):
            text = body[k]
            if text.startswith("$ "):
                command = text[2:]
                while command.endswith("\\") and k + 1 < len(body):
                    k += 1
                    command = command[:-1] + "\n" + body[k]
                current = Example(command, first=start + k + 1, end=start + k + 1, indent=indent)
                items.append(current)
            elif text.startswith("# ") or text == "#":
                current = None
            elif current is not None:
                current.output.append(text)
                current.end = start + k + 1
            k += 1
    for item in items:
        if isinstance(item, Example) and item.output and STATUS_LINE.match(item.output[-1]):
            item.status = int(STATUS_LINE.match(item.output[-1]).group(1))
            item.output.pop()
    return items


def run(example, workdir, prefix, env):
    completed = subprocess.run(
        ["bash", "-c", example.command], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    text = completed.stdout.decode("utf-8", "backslashreplace")
    text = text.replace(os.path.realpath(prefix), DOCUMENTED_PREFIX).replace(prefix, DOCUMENTED_PREFIX)
    text = text.replace(os.path.realpath(workdir), "~").replace(workdir, "~")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines, completed.returncode


def check_document(path, prefix, update):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    items = parse(lines)
    examples = [item for item in items if isinstance(item, Example)]
    failures = 0
    replacements = []
    workdir = tempfile.mkdtemp(prefix="doc-examples-")
    env = {
        "PATH": os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": workdir,
        "LC_ALL": "C.UTF-8",
        "TERM": "dumb",
    }
    try:
        for item in items:
            if isinstance(item, FileBlock):
                with open(os.path.join(workdir, item.name), "w", encoding="utf-8") as f:
                    f.write(item.text)
                continue
            output, status = run(item, workdir, prefix, env)
            if output != item.output or status != item.status:
                failures += 1
                where = f"{path}:{item.first}"
                print(f"FAILED {where}: $ {item.command}")
                print("  expected" + (f" (exit status {item.status})" if item.status else "") + ":")
                print("".join(f"    {l}\n" for l in item.output), end="")
                print("  got" + (f" (exit status {status})" if status else "") + ":")
                print("".join(f"    {l}\n" for l in output), end="")
            shown = output + ([f"(exit status {status})"] if status else [])
            replacements.append((item.first, item.end, [item.indent + l if l else "" for l in shown]))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    python_count, python_failures = check_python(path, lines, items, prefix, env)
    if update and failures:
        for first, end, new in sorted(replacements, reverse=True):
            lines[first:end] = new
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print(f"updated {path}")
    return len(examples) + python_count, failures + python_failures


# Runs one document's Python examples; its argument is the document's text
# with everything outside its code blocks blanked, so that line numbers stay.
DOCTEST_DRIVER = """
import doctest, sys
text, name = sys.stdin.read(), sys.argv[1]
test = doctest.DocTestParser().get_doctest(text, {"__name__": "__main__"}, name, name, 0)
runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS)
runner.run(test)
print(f"python examples: {runner.tries} {runner.failures}")
"""


def code_text(lines):
    """The document with only its code blocks' bodies left, dedented."""
    kept = [""] * len(lines)
    for _, indent, start, end, _ in blocks_of(lines):
        for i in range(start, end):
            line = lines[i]
            kept[i] = line[len(indent):] if line.startswith(indent) else line.lstrip()
    return "\n".join(kept) + "\n"


def check_python(path, lines, items, prefix, env):
    """Runs the document's Python examples: (their number, failures)."""
    text = code_text(lines)
    count = len(doctest.DocTestParser().get_examples(text))
    if count == 0:
        return 0, 0
    workdir = tempfile.mkdtemp(prefix="doc-python-")
    try:
        for item in items:
            if isinstance(item, FileBlock):
                with open(os.path.join(workdir, item.name), "w", encoding="utf-8") as f:
                    f.write(item.text)
        python_env = dict(env, HOME=workdir, PYTHONPATH=os.path.join(prefix, "lib", "python3", "dist-packages"))
        completed = subprocess.run(
            [sys.executable, "-c", DOCTEST_DRIVER, path], input=text.encode("utf-8"), cwd=workdir,
            env=python_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    output = completed.stdout.decode("utf-8", "backslashreplace")
    summary = re.search(r"^python examples: (\d+) (\d+)$", output, re.M)
    if completed.returncode != 0 or summary is None or int(summary.group(1)) != count:
        print(f"FAILED {path}: the Python examples did not run through")
        print(output, end="")
        return count, count
    failures = int(summary.group(2))
    if failures:
        print(output[:summary.start()], end="")
    return count, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True, help="the installed tree the examples run against")
    parser.add_argument("--update", action="store_true", help="write the output seen into the documents")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    prefix = os.path.abspath(args.prefix)
    total = failed = 0
    for document in args.documents:
        count, failures = check_document(document, prefix, args.update)
        print(f"{document}: {count} examples, {failures} failed")
        total += count
        failed += failures
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
