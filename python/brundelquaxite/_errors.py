"""The exceptions the package raises."""

from __future__ import annotations

from collections.abc import Iterable


class BrundelquaxiteError(Exception):
    """Anything that goes wrong between Python and the module."""


class ModuleLoadError(BrundelquaxiteError):
    """The module was not found, did not load, or lacks one of its exports.

    ``path`` is the module file concerned (``None`` when none was found);
    ``looked`` lists every place that was tried.
    """

    def __init__(self, message: str, path: str | None = None, looked: Iterable[str] = ()) -> None:
        super().__init__(message)
        self.path = path
        self.looked = list(looked)


class ConfigurationError(BrundelquaxiteError):
    """Create configured no algorithm.

    ``path`` is the module, ``configuration`` the configuration file it read
    (or looked for) in its own folder.
    """

    def __init__(self, message: str, path: str, configuration: str) -> None:
        super().__init__(message)
        self.path = path
        self.configuration = configuration


class ToolError(BrundelquaxiteError):
    """The host tool was not found, or gave no report.

    ``tool`` is the program (``None`` when none was found), ``status`` its
    exit status and ``stderr`` what it said.
    """

    def __init__(self, message: str, tool: str | None = None, status: int | None = None, stderr: str = "") -> None:
        super().__init__(message)
        self.tool = tool
        self.status = status
        self.stderr = stderr
