"""The exceptions the package raises."""


class BrundelquaxiteError(Exception):
    """Anything that goes wrong between Python and the module."""


class ModuleLoadError(BrundelquaxiteError):
    """The module was not found, did not load, or lacks one of its exports.

    ``path`` is the module file concerned (``None`` when none was found);
    ``looked`` lists every place that was tried.
    """

    def __init__(self, message, path=None, looked=()):
        super().__init__(message)
        self.path = path
        self.looked = list(looked)


class ConfigurationError(BrundelquaxiteError):
    """Create configured no algorithm.

    ``path`` is the module, ``configuration`` the configuration file it read
    (or looked for) in its own folder.
    """

    def __init__(self, message, path, configuration):
        super().__init__(message)
        self.path = path
        self.configuration = configuration


class ToolError(BrundelquaxiteError):
    """The host tool was not found, or gave no report.

    ``tool`` is the program (``None`` when none was found), ``status`` its
    exit status and ``stderr`` what it said.
    """

    def __init__(self, message, tool=None, status=None, stderr=""):
        super().__init__(message)
        self.tool = tool
        self.status = status
        self.stderr = stderr
