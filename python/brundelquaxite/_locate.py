"""Where the module and the host tool lie."""

from __future__ import annotations

import importlib
import os
import shutil
import subprocess
import sys
from types import ModuleType
from typing import NamedTuple, Union

from ._errors import ModuleLoadError, ToolError

_installed: ModuleType | None
try:  # written by the CMake install and by the wheel; absent in the source tree and in a pip install of it
    _installed = importlib.import_module(f"{__package__}._installed")
except ImportError:  # pragma: no cover - depends on how the package was installed
    _installed = None

#: What the package takes wherever it takes a file's path.
PathArgument = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

MODULE_ENVIRONMENT = "BQX_MODULE"
CONFIGURATION_FILE_NAME = "Brundelquaxite.xml"
MODULE_FILE_NAME = "Brundelquaxite.dll" if sys.platform == "win32" else "Brundelquaxite.so"
TOOL_FILE_NAME = "ecu-identify.exe" if sys.platform == "win32" else "ecu-identify"

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


def _source_build_module() -> str | None:
    """The module of a build in the source checkout this package lies in
    (python/brundelquaxite/ -> build/), or None when the package does not lie
    in a checkout (installed anywhere else)."""
    python_dir = os.path.dirname(PACKAGE_DIR)
    root = os.path.dirname(python_dir)
    if not (os.path.isfile(os.path.join(python_dir, "pyproject.toml"))
            and os.path.isfile(os.path.join(root, "CMakeLists.txt"))):
        return None
    return os.path.join(root, "build", MODULE_FILE_NAME)


SOURCE_BUILD_MODULE = _source_build_module()

WHAT_TO_DO = (f"install the wheel that carries the module (pip install brundelquaxite-*.whl, built by "
              f"scripts/package), name the module with Library(path) or {MODULE_ENVIRONMENT}=/path/to/"
              f"{MODULE_FILE_NAME}, or install the module (cmake --install, the Debian package brundelquaxite) "
              f"where pkg-config finds its brundelquaxite.pc (PKG_CONFIG_PATH)")


def as_path(path: PathArgument) -> str:
    """A path given as str, bytes or os.PathLike, as str (bytes that are not
    the file system's encoding survive as surrogate escapes)."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"a path is str, bytes or os.PathLike, not {type(path).__name__}")
    return os.fsdecode(path)


class _Place(NamedTuple):
    """One place the module was looked for: what it is, the file it names
    (None: it named none) and why it gave nothing."""

    what: str
    path: str | None
    why: str


def installed_module() -> str | None:
    """The module the CMake install or the wheel put beside this package, or None."""
    if _installed is None:
        return None
    return os.path.normpath(os.path.join(PACKAGE_DIR, _installed.MODULE_DIR, MODULE_FILE_NAME))


BATCH_LOOP_FILE_NAME = "_batch_loop.so"


def batch_loop() -> str | None:
    """The loop that identify_many runs chunks of records through: in this
    package's folder (the CMake install, the wheel), else in build/python/ of
    the source checkout; None where there is none (Windows, a pip install of
    the source tree), and identify_many calls the module once per record."""
    if sys.platform == "win32":
        return None
    places = [os.path.join(PACKAGE_DIR, BATCH_LOOP_FILE_NAME)]
    if SOURCE_BUILD_MODULE is not None:
        places.append(os.path.join(os.path.dirname(SOURCE_BUILD_MODULE), "python", BATCH_LOOP_FILE_NAME))
    return next((place for place in places if os.path.isfile(place)), None)


def _pkg_config_place() -> _Place:
    """The module an installed brundelquaxite.pc names, with what pkg-config said."""
    program = shutil.which("pkg-config")
    if program is None:
        return _Place("pkg-config", None, "pkg-config is not installed")
    try:
        done = subprocess.run([program, "--variable=moduledir", "brundelquaxite"], capture_output=True,
                              text=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError) as error:
        return _Place("pkg-config", None, f"{program} did not run: {error}")
    folder = done.stdout.strip()
    if done.returncode != 0 or not folder:
        searched = os.environ.get("PKG_CONFIG_PATH")
        where = f"PKG_CONFIG_PATH={searched} and its default folders" if searched else "its default folders"
        return _Place("pkg-config", None, f"no brundelquaxite.pc in {where}")
    return _Place("pkg-config (moduledir of brundelquaxite.pc)", os.path.join(folder, MODULE_FILE_NAME),
                  "no such file")


def pkg_config_module() -> str | None:
    """The module an installed brundelquaxite.pc names, or None."""
    return _pkg_config_place().path


def _named_module(named: str, source: str) -> str:
    named = os.path.abspath(named)
    if os.path.isdir(named):
        inside = os.path.join(named, MODULE_FILE_NAME)
        hint = f"; the module in it is {inside}" if os.path.isfile(inside) else ""
        raise ModuleLoadError(f"module path {named} ({source}) is a folder, not the module file{hint}", named,
                              [named])
    if not os.path.isfile(named):
        raise ModuleLoadError(f"module {named} not found ({source})", named, [named])
    return named


def find_module(path: PathArgument | None = None) -> str:
    """The module's absolute path: path if given, else $BQX_MODULE, else the
    installed module, else the source checkout's build, else what pkg-config
    names. A path that was named but does not exist is an error; it is never
    passed over for another."""
    if path is not None:
        return _named_module(as_path(path), "the path given")
    environment = os.environ.get(MODULE_ENVIRONMENT)
    if environment:
        return _named_module(environment, MODULE_ENVIRONMENT)
    places = [_Place(MODULE_ENVIRONMENT, None, "not set")]
    installed = installed_module()
    if installed is not None:
        places.append(_Place("the module installed with this package", installed, "no such file"))
    if SOURCE_BUILD_MODULE is not None:
        places.append(_Place("the build of this source checkout", SOURCE_BUILD_MODULE, "no such file"))
    for place in places:
        if place.path is not None and os.path.isfile(place.path):
            return os.path.abspath(place.path)
    place = _pkg_config_place()
    if place.path is not None and os.path.isfile(place.path):
        return os.path.abspath(place.path)
    places.append(place)
    lines = [f"  {place.what}: " + (f"{place.path} ({place.why})" if place.path else place.why) for place in places]
    raise ModuleLoadError(f"module {MODULE_FILE_NAME} not found; looked at:\n" + "\n".join(lines)
                          + f"\nTo use one: {WHAT_TO_DO}.", None,
                          [place.path for place in places if place.path is not None])


def configuration_beside(module: str) -> str:
    """The configuration file Create reads: the one in the folder of the path
    the module was loaded by (a link is not followed to its target's folder)."""
    return os.path.join(os.path.dirname(os.path.abspath(module)), CONFIGURATION_FILE_NAME)


def find_tool(module: str, tool: PathArgument | None = None) -> str:
    """The host tool that belongs to module: tool if given, else the folder
    the installed package names (the wheel's own copy), else bin/ of the
    installed tree the module lies in, else the tool beside the module (a
    build tree), else the first on PATH. A place whose folder does not exist
    is not looked at, and the error names only the places looked at."""
    if tool is not None:
        named = os.path.abspath(as_path(tool))
        if not os.path.isfile(named) or not os.access(named, os.X_OK):
            raise ToolError(f"host tool {named} not found or not executable", named)
        return named
    folder = os.path.dirname(os.path.realpath(module))
    relative = [_installed.TOOL_DIR] if _installed is not None else []
    relative += [os.path.join(os.pardir, os.pardir, "bin"), os.curdir]
    looked: list[str] = []
    for place in relative:
        candidate = os.path.normpath(os.path.join(folder, place, TOOL_FILE_NAME))
        if candidate in looked or not os.path.isdir(os.path.dirname(candidate)):
            continue
        looked.append(candidate)
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    on_path = shutil.which(TOOL_FILE_NAME)
    if on_path is not None:
        return os.path.abspath(on_path)
    raise ToolError(f"host tool {TOOL_FILE_NAME} not found: looked at {_places_named(looked)}; put it on PATH "
                    f"or name it with Library(tool=PATH)")


def _places_named(looked: list[str]) -> str:
    """The files looked at and the PATH that shutil.which searched (the
    system's default path where PATH is not set), as the not-found error
    names them."""
    searched = os.environ.get("PATH")
    if searched is None:
        try:
            searched = os.confstr("CS_PATH")
        except (AttributeError, ValueError):  # no confstr or no CS_PATH: what shutil.which takes then
            searched = os.defpath
    places = list(looked)
    if searched:
        places.append(f"on PATH ({searched})")
    if len(places) < 2:
        return places[0] if places else "no place (PATH is empty)"
    return f"{', '.join(places[:-1])} and {places[-1]}"
