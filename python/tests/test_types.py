"""The package's type hints: complete, checked by mypy --strict, and of use
to a program that calls it."""

import inspect
import os
import site
import subprocess
import sys
import typing

import pytest

import brundelquaxite

PACKAGE_DIR = os.path.dirname(os.path.abspath(brundelquaxite.__file__))


def run_mypy(tmp_path, *targets):
    """mypy --strict (Debian's python3-mypy) with the package this test imported on its path."""
    if subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True, check=False).returncode != 0:
        pytest.fail("mypy is not installed for this interpreter (Debian: python3-mypy)")
    environment = dict(os.environ)
    # An installed package mypy finds by itself, through its py.typed; the
    # source tree's only when told.
    if os.path.dirname(PACKAGE_DIR) not in site.getsitepackages():
        environment["MYPYPATH"] = os.path.dirname(PACKAGE_DIR)
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path),
                           *targets], capture_output=True, text=True, env=environment, cwd=tmp_path, check=False)


def test_the_package_is_clean_under_mypy_strict(tmp_path):
    # On the source tree, the wheel's builder too (elsewhere another
    # setuptools, typed or not, may be the one mypy sees).
    builder = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build_wheel.py")
    installed = os.path.dirname(PACKAGE_DIR) in site.getsitepackages()
    done = run_mypy(tmp_path, PACKAGE_DIR, *([] if installed else [builder]))
    assert done.returncode == 0, done.stdout + done.stderr
    assert os.path.isfile(os.path.join(PACKAGE_DIR, "py.typed"))


def public_callables():
    for name in brundelquaxite.__all__:
        item = getattr(brundelquaxite, name)
        if inspect.isfunction(item):
            yield name, item
        elif inspect.isclass(item):
            for member, value in vars(item).items():
                if member.startswith("_") and member not in ("__init__", "__enter__", "__exit__"):
                    continue
                if isinstance(value, property):
                    yield f"{name}.{member}", value.fget
                elif isinstance(value, classmethod):
                    yield f"{name}.{member}", value.__func__
                elif inspect.isfunction(value):
                    yield f"{name}.{member}", value


@pytest.mark.parametrize("name, function", list(public_callables()))
def test_every_public_callable_has_hints(name, function):
    hints = typing.get_type_hints(function)  # resolves every annotation
    parameters = [p for p in inspect.signature(function).parameters if p not in ("self", "cls")]
    assert set(parameters) <= set(hints), f"{name}: no hint for {set(parameters) - set(hints)}"
    assert "return" in hints, f"{name}: no return hint"


def test_a_callers_mistakes_are_found(tmp_path):
    (tmp_path / "caller.py").write_text('''
import brundelquaxite

with brundelquaxite.Library(b"/usr/local/lib/brundelquaxite/Brundelquaxite.so") as library:
    variant = library.identify(1, "record")
    name: str = variant.name                       # may be None
    library.identify("1", b"record")               # the ID is an int
    many: list[brundelquaxite.Variant | None] = library.identify_many(11, [b"a", "b"])
    report = library.lint(11, "record")
    count: int = report.selectable
    changed: int = library.diff("other.xml", [(11, "record")]).changed
    wrong: str = library.explain_all("record").algorithms[0].same  # a bool
    classes: dict[int, str] = dict(library.algorithms)
''')
    done = run_mypy(tmp_path, "caller.py")
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in errors] == ["6", "7", "12"], done.stdout
