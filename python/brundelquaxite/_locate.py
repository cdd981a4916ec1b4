"""Where the module and the host tool lie."""

import os
import shutil
import subprocess
import sys

from ._errors import ModuleLoadError, ToolError

try:  # written by the CMake install; absent in the source tree and in a pip install
    from . import _installed
except ImportError:  # pragma: no cover - depends on how the package was installed
    _installed = None

MODULE_ENVIRONMENT = "BQX_MODULE"
CONFIGURATION_FILE_NAME = "Brundelquaxite.xml"
MODULE_FILE_NAME = "Brundelquaxite.dll" if sys.platform == "win32" else "Brundelquaxite.so"
TOOL_FILE_NAME = "ecu-identify.exe" if sys.platform == "win32" else "ecu-identify"

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
# The module of a build in the source checkout this package lies in
# (python/brundelquaxite/ -> build/).
SOURCE_BUILD_MODULE = os.path.join(os.path.dirname(os.path.dirname(PACKAGE_DIR)), "build", MODULE_FILE_NAME)


def installed_module():
    """The module the CMake install put beside this package, or None."""
    if _installed is None:
        return None
    return os.path.normpath(os.path.join(PACKAGE_DIR, _installed.MODULE_DIR, MODULE_FILE_NAME))


def pkg_config_module():
    """The module an installed brundelquaxite.pc names, or None."""
    program = shutil.which("pkg-config")
    if program is None:
        return None
    try:
        done = subprocess.run([program, "--variable=moduledir", "brundelquaxite"], capture_output=True,
                              text=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    folder = done.stdout.strip()
    if done.returncode != 0 or not folder:
        return None
    return os.path.join(folder, MODULE_FILE_NAME)


def find_module(path=None):
    """The module's absolute path: path if given, else $BQX_MODULE, else the
    installed module, else the source checkout's build, else what pkg-config
    names. A path that was named but does not exist is an error; it is never
    passed over for another."""
    if path is not None:
        named, source = os.fspath(path), "the path given"
    elif os.environ.get(MODULE_ENVIRONMENT):
        named, source = os.environ[MODULE_ENVIRONMENT], MODULE_ENVIRONMENT
    else:
        named = None
    if named is not None:
        named = os.path.abspath(named)
        if not os.path.isfile(named):
            raise ModuleLoadError(f"module {named} not found ({source})", named, [named])
        return named
    looked = []
    for candidate in (installed_module, lambda: SOURCE_BUILD_MODULE, pkg_config_module):
        found = candidate()
        if found is None:
            continue
        looked.append(found)
        if os.path.isfile(found):
            return os.path.abspath(found)
    places = ", ".join(looked) if looked else "nowhere"
    raise ModuleLoadError(f"module {MODULE_FILE_NAME} not found: looked at {places}; "
                          f"name it with Library(path) or {MODULE_ENVIRONMENT}", None, looked)


def configuration_beside(module):
    """The configuration file Create reads: the one in the folder of the path
    the module was loaded by (a link is not followed to its target's folder)."""
    return os.path.join(os.path.dirname(os.path.abspath(module)), CONFIGURATION_FILE_NAME)


def find_tool(module, tool=None):
    """The host tool that belongs to module: tool if given, else bin/ of the
    installed tree the module lies in, else the tool beside the module (a
    build tree)."""
    if tool is not None:
        tool = os.path.abspath(os.fspath(tool))
        if not os.access(tool, os.X_OK):
            raise ToolError(f"host tool {tool} not found or not executable", tool)
        return tool
    folder = os.path.dirname(os.path.realpath(module))
    relative = [_installed.TOOL_DIR] if _installed is not None else []
    relative += [os.path.join(os.pardir, os.pardir, "bin"), os.curdir]
    looked = []
    for place in relative:
        candidate = os.path.normpath(os.path.join(folder, place, TOOL_FILE_NAME))
        if candidate in looked:
            continue
        looked.append(candidate)
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise ToolError(f"host tool {TOOL_FILE_NAME} not found: looked at {', '.join(looked)}")
