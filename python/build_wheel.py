"""Builds the binary wheel of the package: the Python package with the module,
its configuration and the host tool inside it, so that `pip install` of the
one file gives a package that works with nothing else set.

    /usr/bin/python3 python/build_wheel.py --module build/Brundelquaxite.so \\
        [--configuration FILE] [--tool build/ecu-identify] [--batch-loop FILE] --dist-dir DIR

Debian's python3-setuptools and python3-wheel build it, without a network.
The files go into brundelquaxite/_native/ with an _installed.py that points
the package there; the tool finds the module beside itself. identify_many's
loop (python/_batch_loop.so of the build, beside the module's folder unless
--batch-loop names it) goes into brundelquaxite/ itself when it keeps the
module's promise; without it identify_many calls the module once per record.

The platform tag is manylinux2014_<arch> when the module and the tool keep
that promise, read from their dynamic sections and dynamic symbol tables
(objdump): NEEDED only the C library's own libraries and at most libgcc_s, no
C++ runtime symbol versions (GLIBCXX_, CXXABI_), no GLIBC_ version above 2.17
and no GCC_ version above 4.8.0; otherwise linux_<arch>, and what breaks the
promise is said on standard error. The tool given always goes into the
wheel. The wheel's path is the one line on standard output."""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib
import warnings
from collections.abc import Iterator, Sequence
from typing import Any

PYTHON_DIR = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "brundelquaxite"
NATIVE_DIR = "_native"
BATCH_LOOP_FILE_NAME = "_batch_loop.so"
INSTALLED_TEMPLATE = os.path.join(os.path.dirname(PYTHON_DIR), "cmake", "python_installed.py.in")

# What manylinux2014 lets a binary need: the C library's libraries, the
# loader of each architecture and libgcc_s; the newest symbol versions.
ALLOWED_NEEDED = re.compile(r"(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|libgcc_s\.so\.1"
                            r"|ld-linux[-\w.]*\.so\.\d|ld64\.so\.\d)")
NEWEST = {"GLIBC": (2, 17), "GCC": (4, 8, 0)}
FORBIDDEN_VERSIONS = ("GLIBCXX", "CXXABI")
VERSION = re.compile(r"\b([A-Z]+)_(\d+(?:\.\d+)*)\b")


def _objdump(*arguments: str) -> str:
    done = subprocess.run(["objdump", *arguments], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"objdump {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout


def manylinux2014_problems(path: str) -> list[str]:
    """What keeps the ELF file at path from the manylinux2014 promise; empty
    when it keeps it."""
    problems: list[str] = []
    headers = _objdump("-p", path)
    for needed in re.findall(r"^\s*NEEDED\s+(\S+)", headers, re.MULTILINE):
        if not ALLOWED_NEEDED.fullmatch(needed):
            problems.append(f"needs {needed}")
    # The versions it requires, each with the symbols that ask for it (the
    # version references hold every one, the undefined symbols name them).
    symbols: dict[str, list[str]] = {}
    for line in _objdump("-T", path).splitlines():
        fields = line.split()
        if "*UND*" in fields and len(fields) >= 2:
            match = VERSION.search(line)
            if match:
                symbols.setdefault(match.group(0), []).append(fields[-1])
    references = headers.split("Version References:", 1)[1] if "Version References:" in headers else ""
    required = {match.group(0): match for match in VERSION.finditer(references)}
    required.update({name: match for name in symbols if (match := VERSION.fullmatch(name))})
    for name, match in sorted(required.items()):
        family, number = match.group(1), tuple(int(part) for part in match.group(2).split("."))
        users = symbols.get(name, [])
        by = f" ({', '.join(sorted(users)[:4])}{', ...' if len(users) > 4 else ''})" if users else ""
        if family in FORBIDDEN_VERSIONS:
            problems.append(f"needs the C++ runtime's {name}{by}")
        elif family in NEWEST and number > NEWEST[family]:
            newest = ".".join(str(part) for part in NEWEST[family])
            problems.append(f"needs {name}{by}, above {family}_{newest}")
    return problems


def platform_tag(module: str, tool: str | None) -> tuple[str, list[str]]:
    """The wheel's platform tag (manylinux2014 when the module and the tool
    keep that promise) and what breaks the promise."""
    problems = [f"{os.path.basename(path)}: {problem}" for path in (module, tool) if path is not None
                for problem in manylinux2014_problems(path)]
    return f"{'linux' if problems else 'manylinux2014'}_{platform.machine()}", problems


@contextlib.contextmanager
def _stdout_to_stderr() -> Iterator[None]:
    """setuptools talks on standard output, which holds only the wheel's path."""
    sys.stdout.flush()
    saved = os.dup(1)
    os.dup2(2, 1)
    try:
        yield
    finally:
        sys.stdout.flush()
        os.dup2(saved, 1)
        os.close(saved)


def version() -> str:
    """The project's one version, from the top CMakeLists.txt of this checkout."""
    source = importlib.util.spec_from_file_location("_bqx_version", os.path.join(PYTHON_DIR, PACKAGE, "_version.py"))
    assert source is not None and source.loader is not None
    loaded = importlib.util.module_from_spec(source)
    source.loader.exec_module(loaded)
    found = loaded.project_version(os.path.join(os.path.dirname(PYTHON_DIR), "CMakeLists.txt"))
    if not isinstance(found, str):
        raise RuntimeError("no project version in the top CMakeLists.txt")
    return found


def _stage(stage: str, module: str, configuration: str, tool: str | None,
           batch_loop: str | None) -> tuple[str, list[str]]:
    """The package folder with the native files; the wheel's platform tag
    and its binaries' copies."""
    package = os.path.join(stage, PACKAGE)
    shutil.copytree(os.path.join(PYTHON_DIR, PACKAGE), package,
                    ignore=shutil.ignore_patterns("__pycache__", "_installed.py"))
    native = os.path.join(package, NATIVE_DIR)
    os.mkdir(native)
    tag, problems = platform_tag(module, tool)
    for problem in problems:
        print(f"build_wheel: not manylinux2014: {problem}", file=sys.stderr)
    print(f"build_wheel: platform tag {tag}", file=sys.stderr)
    binaries = [shutil.copy2(module, os.path.join(native, os.path.basename(module)))]
    shutil.copyfile(configuration, os.path.join(native, "Brundelquaxite.xml"))
    if tool is not None:
        binaries.append(shutil.copy2(tool, os.path.join(native, os.path.basename(tool))))
    if batch_loop is not None:
        loop_problems = manylinux2014_problems(batch_loop) if tag.startswith("manylinux") else []
        if loop_problems:
            print(f"build_wheel: {batch_loop} is left out: {'; '.join(loop_problems)}", file=sys.stderr)
        else:
            binaries.append(shutil.copy2(batch_loop, os.path.join(package, BATCH_LOOP_FILE_NAME)))
    if shutil.which("strip"):
        subprocess.run(["strip", "--strip-unneeded", *binaries], check=True)
    with open(INSTALLED_TEMPLATE, encoding="utf-8") as template:
        installed = template.read()
    # The module's folder relative to the package's, the tool's relative to the module's.
    installed = installed.replace("@BQX_PYTHON_MODULE_DIR@", NATIVE_DIR).replace("@BQX_TOOL_FROM_MODULE_DIR@", ".")
    installed = installed.replace("@PROJECT_VERSION@", version())
    with open(os.path.join(package, "_installed.py"), "w", encoding="utf-8") as written:
        written.write(installed)
    return tag, binaries


def build(module: str, configuration: str, tool: str | None, dist_dir: str, batch_loop: str | None = None) -> str:
    """Builds the wheel into dist_dir; its path."""
    from setuptools import Distribution, setup  # type: ignore[import]  # Debian's python3-setuptools
    from setuptools.command.build_py import build_py  # type: ignore[import]
    from wheel.bdist_wheel import bdist_wheel  # type: ignore[import]  # Debian's python3-wheel

    with open(os.path.join(PYTHON_DIR, "pyproject.toml"), "rb") as file:
        project = tomllib.load(file)["project"]
    dist_dir = os.path.abspath(dist_dir)
    os.makedirs(dist_dir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bqx-wheel-") as stage:
        tag, binaries = _stage(stage, os.path.abspath(module), os.path.abspath(configuration),
                               None if tool is None else os.path.abspath(tool),
                               None if batch_loop is None else os.path.abspath(batch_loop))

        class BinaryDistribution(Distribution):  # type: ignore[misc]
            """Binaries inside: installed as platform files, not as pure Python."""

            def has_ext_modules(self) -> bool:
                return True

        class BinaryWheel(bdist_wheel):  # type: ignore[misc]
            """Any Python 3 (ctypes, no extension module), this platform."""

            def get_tag(self) -> tuple[str, str, str]:
                return "py3", "none", tag

        class BuildPy(build_py):  # type: ignore[misc]
            """Package data loses its modes on the way; the tool stays a program."""

            def run(self) -> None:
                super().run()
                for binary in binaries:
                    built = os.path.join(self.build_lib, os.path.relpath(binary, stage))
                    os.chmod(built, 0o755)

        options: dict[str, Any] = dict(
            name=project["name"], version=version(), description=project["description"],
            python_requires=project["requires-python"], packages=[PACKAGE],
            package_data={PACKAGE: ["py.typed", BATCH_LOOP_FILE_NAME, f"{NATIVE_DIR}/*"]}, zip_safe=False,
            distclass=BinaryDistribution, cmdclass={"bdist_wheel": BinaryWheel, "build_py": BuildPy})
        cwd = os.getcwd()
        os.chdir(stage)
        try:
            # setuptools warns that setup() is old; this is its one offline way.
            with _stdout_to_stderr(), warnings.catch_warnings():
                warnings.simplefilter("ignore")
                setup(script_args=["--quiet", "bdist_wheel", "--dist-dir", dist_dir], **options)
        finally:
            os.chdir(cwd)
    wheel = os.path.join(dist_dir, f"{project['name']}-{version()}-py3-none-{tag}.whl")
    if not os.path.isfile(wheel):
        raise RuntimeError(f"setuptools made no {wheel}")
    return wheel


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module", required=True, help="the module file (Brundelquaxite.so)")
    parser.add_argument("--configuration", help="its configuration (default: Brundelquaxite.xml beside it)")
    parser.add_argument("--tool", help="the host tool to carry along (ecu-identify); without it the reports "
                                       "need an ecu-identify on PATH")
    parser.add_argument("--batch-loop", help="identify_many's loop (default: python/_batch_loop.so beside the "
                                             "module's folder, when there)")
    parser.add_argument("--dist-dir", default=".", help="the folder the wheel goes into")
    parser.add_argument("--check", action="store_true",
                        help="only say the tag and what breaks the promise; exit 0 for manylinux2014, else 1")
    arguments = parser.parse_args(argv)
    configuration = arguments.configuration or os.path.join(os.path.dirname(arguments.module), "Brundelquaxite.xml")
    if arguments.check:
        tag, problems = platform_tag(arguments.module, arguments.tool)
        print("\n".join([tag, *problems]))
        return 0 if tag.startswith("manylinux") else 1
    batch_loop = arguments.batch_loop
    if batch_loop is None:
        beside = os.path.join(os.path.dirname(os.path.abspath(arguments.module)), "python", BATCH_LOOP_FILE_NAME)
        batch_loop = beside if os.path.isfile(beside) else None
    print(build(arguments.module, configuration, arguments.tool, arguments.dist_dir, batch_loop))
    return 0


if __name__ == "__main__":
    sys.exit(main())
