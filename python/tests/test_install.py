"""The package as users get it: installed by pip from python/ without a
network, and installed by the CMake install beside the module."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import brundelquaxite

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The project's one version, as the checkout's CMakeLists.txt sets it.
PROJECT_VERSION = re.search(r"project\(Brundelquaxite VERSION ([0-9.]+)",
                            open(os.path.join(os.path.dirname(PYTHON_DIR), "CMakeLists.txt")).read()).group(1)
PROGRAM = """
import brundelquaxite
library = brundelquaxite.Library()
print(brundelquaxite.__file__)
print(library.path)
print(library.identify(11, "0|1|7|A|0"))
print(library.tool)
print(library.explain(11, "0|1|7|A|0")["answer"])
library.close()
"""


@pytest.fixture(scope="module")
def installed_prefix(build_dir, tmp_path_factory):
    """cmake --install of the build into a fresh prefix."""
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        pytest.skip(f"{build_dir} is no CMake build tree")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", build_dir, "--prefix", str(prefix)], check=True, capture_output=True)
    return prefix


def run_python(tmp_path, path, program=PROGRAM, **environment):
    """program in a fresh interpreter that sees only the package at path: no
    BQX_MODULE, no pkg-config file but those named, started in another folder."""
    env = {key: value for key, value in os.environ.items() if key not in ("BQX_MODULE", "PYTHONPATH")}
    env.update(PYTHONPATH=str(path), PYTHONDONTWRITEBYTECODE="1", PKG_CONFIG_PATH=str(tmp_path / "none"),
               PKG_CONFIG_LIBDIR=str(tmp_path / "none"))
    env.update(environment)
    done = subprocess.run([sys.executable, "-c", program], env=env, cwd="/", capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout.splitlines()


def test_cmake_install_finds_its_module_and_tool(installed_prefix, tmp_path):
    site = installed_prefix / "lib" / "python3" / "dist-packages"
    package, module, answer, tool, explained = run_python(tmp_path, site)
    assert package == str(site / "brundelquaxite" / "__init__.py")
    assert module == str(installed_prefix / "lib" / "brundelquaxite" / "Brundelquaxite.so")
    assert (answer, explained) == ("7|A", "7|A")
    assert tool == str(installed_prefix / "bin" / "ecu-identify")


def test_moved_cmake_install_still_finds_them(installed_prefix, tmp_path):
    moved = tmp_path / "moved"
    shutil.copytree(installed_prefix, moved, symlinks=True)
    _, module, answer, tool, _ = run_python(tmp_path, moved / "lib" / "python3" / "dist-packages")
    assert module == str(moved / "lib" / "brundelquaxite" / "Brundelquaxite.so")
    assert tool == str(moved / "bin" / "ecu-identify")
    assert answer == "7|A"


@pytest.fixture(scope="module")
def pip_target(tmp_path_factory):
    """pip install of python/ (a copy, so that the build leaves nothing in the
    source tree) into a folder, with no index and no build isolation."""
    work = tmp_path_factory.mktemp("pip")
    # A copy of the checkout's python/ with the CMakeLists.txt beside it, which
    # holds the project's version.
    source = work / "checkout" / "python"
    shutil.copytree(PYTHON_DIR, source,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", ".pytest_cache"))
    shutil.copyfile(os.path.join(os.path.dirname(PYTHON_DIR), "CMakeLists.txt"), work / "checkout" / "CMakeLists.txt")
    target = work / "site"
    done = subprocess.run([sys.executable, "-m", "pip", "install", "--isolated", "--no-build-isolation", "--no-index",
                           "--no-deps", "--no-compile", "--target", str(target), str(source)],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]
    return target


def test_pip_install_without_a_network(pip_target, module_path, tmp_path):
    installed = sorted(path.name for path in (pip_target / "brundelquaxite").iterdir())
    assert installed == ["__init__.py", "_errors.py", "_library.py", "_locate.py", "_reports.py", "_version.py",
                         "py.typed"]
    assert [path.name for path in pip_target.glob(f"brundelquaxite-{PROJECT_VERSION}.dist-info")]
    package, module, answer, _, explained = run_python(tmp_path, pip_target, BQX_MODULE=module_path)
    assert package == str(pip_target / "brundelquaxite" / "__init__.py")
    assert module == module_path
    assert (answer, explained) == ("7|A", "7|A")


def test_pip_install_finds_an_installed_module_through_pkg_config(pip_target, installed_prefix, tmp_path):
    _, module, answer, tool, _ = run_python(tmp_path, pip_target,
                                            PKG_CONFIG_PATH=str(installed_prefix / "lib" / "pkgconfig"))
    assert module == str(installed_prefix / "lib" / "brundelquaxite" / "Brundelquaxite.so")
    assert tool == str(installed_prefix / "bin" / "ecu-identify")
    assert answer == "7|A"


def test_pip_install_without_a_module_says_where_it_looked(pip_target, tmp_path):
    program = "import brundelquaxite\ntry:\n    brundelquaxite.Library()\nexcept brundelquaxite.ModuleLoadError as e:\n" \
              "    print(e)\n    print(e.looked)\n"
    *message, looked = run_python(tmp_path, pip_target, program)
    # Every place, pkg-config included, and what to do; no build/ folder
    # of a source checkout that this installed copy does not lie in.
    assert message[:3] == ["module Brundelquaxite.so not found; looked at:", "  BQX_MODULE: not set",
                           f"  pkg-config: no brundelquaxite.pc in PKG_CONFIG_PATH={tmp_path / 'none'} and its "
                           "default folders"]
    assert message[3].startswith("To use one: install the wheel that carries the module")
    assert "Library(path) or BQX_MODULE=" in message[3] and "PKG_CONFIG_PATH" in message[3]
    assert len(message) == 4 and looked == "[]"


def test_the_version_is_the_projects(pip_target):
    # The package in use (the source tree's, or the wheel's in the suite's
    # second pass) and the one pip installed from the checkout.
    assert brundelquaxite.__version__ == PROJECT_VERSION
    done = subprocess.run([sys.executable, "-c", "import brundelquaxite; print(brundelquaxite.__version__)"],
                          env={**os.environ, "PYTHONPATH": str(pip_target)}, capture_output=True, text=True,
                          check=True, cwd=str(pip_target))
    assert done.stdout.strip() == PROJECT_VERSION
