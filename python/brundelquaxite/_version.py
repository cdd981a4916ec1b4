"""The package's version: the project's one version, which the top
CMakeLists.txt sets. An installed package (the CMake install, the wheel, the
Debian package) carries it in _installed.py, written by the build; a package
used from the source checkout reads it from the checkout's CMakeLists.txt,
and one that pip installed from the checkout from its metadata."""

from __future__ import annotations

import importlib
import importlib.metadata
import os
import re

_PROJECT_VERSION = re.compile(rb"project\(\s*Brundelquaxite\s+VERSION\s+([0-9][0-9A-Za-z.+-]*)")


def project_version(cmake_lists: str) -> str | None:
    """The version that a CMakeLists.txt gives the project, or None."""
    try:
        with open(cmake_lists, "rb") as file:
            found = _PROJECT_VERSION.search(file.read())
    except OSError:
        return None
    return found.group(1).decode("ascii") if found else None


def _version() -> str:
    installed = None
    if __package__:  # not when the file is read on its own (the wheel's builder)
        try:
            installed = importlib.import_module(f"{__package__}._installed")
        except ImportError:
            pass
    version = getattr(installed, "VERSION", None)
    if isinstance(version, str):
        return version
    checkout = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "CMakeLists.txt")
    found = project_version(checkout)
    if found is not None:
        return found
    # Installed by pip from the checkout: the version its metadata recorded.
    try:
        return importlib.metadata.version("brundelquaxite")
    except importlib.metadata.PackageNotFoundError:
        return "0+unknown"


__version__ = _version()
