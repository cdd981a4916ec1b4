"""The binary wheel (python/build_wheel.py, built by scripts/package): what
it holds, its platform tag against the symbol table of what it carries, and
the package installed from it by pip into a fresh virtual environment, used
with nothing else set."""

import importlib.util
import os
import platform
import re
import subprocess
import sys
import textwrap
import zipfile

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Debian's interpreter makes the environments, as a user on this system would.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
MACHINE = platform.machine()
# The project's one version, as the checkout's CMakeLists.txt sets it.
PROJECT_VERSION = re.search(r"project\(Brundelquaxite VERSION ([0-9.]+)",
                            open(os.path.join(os.path.dirname(PYTHON_DIR), "CMakeLists.txt")).read()).group(1)


def load_build_wheel():
    source = importlib.util.spec_from_file_location("build_wheel", os.path.join(PYTHON_DIR, "build_wheel.py"))
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


build_wheel = load_build_wheel()


@pytest.fixture(scope="module")
def wheel(build_dir, module_path, tool_path, tmp_path_factory):
    """The wheel of the built module, configuration and tool."""
    return build_wheel.build(module_path, os.path.join(build_dir, "Brundelquaxite.xml"), tool_path,
                             str(tmp_path_factory.mktemp("dist")))


def install_in_fresh_venv(wheel, folder):
    """A fresh virtual environment (python3 -m venv, nothing else in it)
    with the wheel installed by pip, without an index; its interpreter."""
    subprocess.run([SYSTEM_PYTHON, "-m", "venv", str(folder)], check=True, capture_output=True)
    python = str(folder / "bin" / "python")
    done = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir", "--quiet", wheel],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    return python


@pytest.fixture(scope="module")
def venv_python(wheel, tmp_path_factory):
    return install_in_fresh_venv(wheel, tmp_path_factory.mktemp("venv"))


def test_wheel_holds_package_module_configuration_and_tool(wheel, module_path, tool_path):
    tag, _ = build_wheel.platform_tag(module_path, tool_path)
    assert os.path.basename(wheel) == f"brundelquaxite-{PROJECT_VERSION}-py3-none-{tag}.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        metadata = archive.read(f"brundelquaxite-{PROJECT_VERSION}.dist-info/WHEEL").decode()
        modes = {info.filename: info.external_attr >> 16 for info in archive.infolist()}
    package = {name for name in names if name.startswith("brundelquaxite/")}
    native = {"brundelquaxite/_native/Brundelquaxite.so", "brundelquaxite/_native/Brundelquaxite.xml",
              "brundelquaxite/_native/ecu-identify"}
    assert modes["brundelquaxite/_native/ecu-identify"] & 0o111
    source = {f"brundelquaxite/{name}" for name in os.listdir(os.path.join(PYTHON_DIR, "brundelquaxite"))
              if name.endswith(".py") or name == "py.typed"}
    assert package == source | native | {"brundelquaxite/_installed.py"}
    assert f"Tag: py3-none-{tag}\n" in metadata and "Root-Is-Purelib: false\n" in metadata


def test_the_tool_keeps_the_modules_promise(module_path, tool_path):
    # Where the module runs with glibc 2.17 and no C++ runtime, the tool it
    # comes with does too: the manylinux2014 wheel carries both.
    if build_wheel.manylinux2014_problems(module_path):
        pytest.skip("this build's module does not keep the manylinux2014 promise")
    assert build_wheel.manylinux2014_problems(tool_path) == []
    assert build_wheel.platform_tag(module_path, tool_path) == (f"manylinux2014_{MACHINE}", [])


PROGRAM = textwrap.dedent('''
    import os, sys, tempfile, threading
    import brundelquaxite
    record = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712"
    with brundelquaxite.Library() as library:
        print(library.path)
        print(library.configuration)
        print(library.identify(1, record), library.identify_many(11, ["0|1|7|A|0", b"2|A|1|B"]))
        with library.trace() as captured:
            library.identify(11, "0|1|7|TRACED|0")
        print(any(line.endswith("TRACED|0") for line in captured.lines))
        answers = []
        threads = [threading.Thread(target=lambda k=k: answers.append(library.identify(11, f"0|1|{k}|T|0")))
                   for k in range(4)]
        [thread.start() for thread in threads]
        [thread.join() for thread in threads]
        print(sorted(str(answer) for answer in answers))
        if sys.argv[1] == "with tool":
            print(library.tool)
            print(sorted(library.algorithms.items()))
            print(11 in library.algorithms)
            print(library.explain(1, record)["answer"], library.check_config()["usable"])
            print(library.explain_all(record).by_id()[1].kind, library.lint(11, "0|2|7|A|0|8|B|1|X|1").selectable)
            other = os.path.join(tempfile.mkdtemp(), "other.xml")
            with open(library.configuration, "rb") as shipped, open(other, "wb") as copy:
                copy.write(shipped.read().replace(b"<ID>11</ID>", b"<ID>12</ID>"))
            print([(c.index, c.kind) for c in library.diff(other, [(1, record), (11, "0|1|7|A|0")]).changes])
        else:
            try:
                library.lint(11, "0|1|7|A|0")
            except brundelquaxite.ToolError as error:
                print("ToolError", error)
''')


@pytest.mark.parametrize("carried", ["with tool", "without"])
def test_installed_wheel_works_with_nothing_set(carried, wheel, build_dir, module_path, tmp_path, request):
    if carried == "with tool":
        python = request.getfixturevalue("venv_python")
    else:
        # A wheel built without the tool: all but the reports work, and the
        # error says where the tool was looked for.
        bare = build_wheel.build(module_path, os.path.join(build_dir, "Brundelquaxite.xml"), None,
                                 str(tmp_path / "dist"))
        python = install_in_fresh_venv(bare, tmp_path / "venv")
    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                          capture_output=True, text=True, check=True).stdout.strip()
    # Nothing set but a PATH without the tool (no BQX_MODULE, no PYTHONPATH,
    # no pkg-config file), from another folder.
    no_tool = tmp_path / "no-tool"
    no_tool.mkdir()
    done = subprocess.run([python, "-c", PROGRAM, carried], env={"PATH": str(no_tool)}, cwd=str(tmp_path),
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr[-3000:]
    native = os.path.join(site, "brundelquaxite", "_native")
    expected = [
        os.path.join(native, "Brundelquaxite.so"),
        os.path.join(native, "Brundelquaxite.xml"),
        "7|ECU_A [Variant(id=7, name='A', raw=b'7|A'), None]",
        "True",
        "['0|T', '1|T', '2|T', '3|T']",
    ]
    if carried == "with tool":
        expected += [
            os.path.join(native, "ecu-identify"),
            "[(1, 'CFiatAlgo'), (2, 'CCNHAlgo'), (10, 'CRenaultAlgo'), (11, 'CPsaAlgo'), (20, 'CMercedesAlgo')]",
            "True",
            "7|ECU_A True",
            "chosen 2",
            "[(1, 'foundToNone')]",
        ]
    else:
        # site-packages/bin, where an installed tree would keep it, is no folder here: not named.
        expected.append(f"ToolError host tool ecu-identify not found: looked at {native}/ecu-identify and on PATH "
                        f"({no_tool}); put it on PATH or name it with Library(tool=PATH)")
    assert done.stdout.splitlines() == expected


# Small shared objects, each keeping or breaking one part of the promise.
FIXTURES = {
    "clean": ("c", "#include <string.h>\nsize_t f(const char* s) { return strlen(s); }\n", []),
    "new_glibc": ("c", "#include <stdlib.h>\nunsigned f(void) { return arc4random(); }\n", []),
    "cxx_runtime": ("cc", "#include <string>\nstd::string f(const char* s) { return std::string(s) + s; }\n", []),
    "other": ("c", "int g(void) { return 1; }\n", []),
    "other_library": ("c", "int g(void);\nint f(void) { return g(); }\n", ["-L{folder}", "-l:other.so"]),
}


@pytest.fixture(scope="module")
def elf(tmp_path_factory):
    folder = tmp_path_factory.mktemp("elf")
    made = {}
    for name, (language, source, flags) in FIXTURES.items():
        path = folder / f"{name}.{language}"
        path.write_text(source)
        compiler = "c++" if language == "cc" else "cc"
        flags = [flag.format(folder=folder) for flag in flags]
        subprocess.run([compiler, "-shared", "-fPIC", "-o", str(folder / f"{name}.so"), str(path), *flags],
                       check=True, capture_output=True)
        made[name] = str(folder / f"{name}.so")
    return made


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="ELF files")
@pytest.mark.parametrize("name, expected", [
    ("clean", []),
    ("new_glibc", ["needs GLIBC_2.36 (arc4random), above GLIBC_2.17"]),
    ("cxx_runtime", ["needs libstdc++.so.6", "needs the C++ runtime's "]),
    ("other_library", ["needs other.so"]),
])
def test_the_promise_is_read_from_the_symbol_table(elf, name, expected):
    problems = build_wheel.manylinux2014_problems(elf[name])
    assert len(problems) >= len(expected)
    for problem, start in zip(problems, expected):
        assert problem.startswith(start), problems
    if not expected:
        assert problems == []


def test_the_tag_follows_the_module_and_the_tool(elf, tool_path, tmp_path):
    # The wheel always carries the tool it is given; it is manylinux2014 only
    # when module and tool both keep that promise.
    configuration = tmp_path / "Brundelquaxite.xml"
    configuration.write_text("<BRUNDELQUAXITE/>")
    tool_keeps = build_wheel.manylinux2014_problems(tool_path) == []
    cases = [("clean", tool_path, tool_keeps), ("new_glibc", tool_path, False), ("clean", elf["new_glibc"], False),
             ("clean", elf["other"], True)]
    for number, (module, tool, manylinux) in enumerate(cases):
        built = build_wheel.build(elf[module], str(configuration), tool, str(tmp_path / f"dist{number}"))
        platform_tag = f"manylinux2014_{MACHINE}" if manylinux else f"linux_{MACHINE}"
        assert os.path.basename(built) == f"brundelquaxite-{PROJECT_VERSION}-py3-none-{platform_tag}.whl", tool
        with zipfile.ZipFile(built) as archive:
            assert {f"brundelquaxite/_native/{module}.so", f"brundelquaxite/_native/{os.path.basename(tool)}"} <= \
                set(archive.namelist())
