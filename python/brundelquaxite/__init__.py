"""ECU variant recognition from Python: the Brundelquaxite module loaded
through ctypes, as a diagnostic host loads it.

    with brundelquaxite.Library() as library:
        variant = library.identify(1, "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711")
        # Variant(id=7, name='ECU_A', raw=b'7|ECU_A')
"""

from ._errors import BrundelquaxiteError, ConfigurationError, ModuleLoadError, ToolError
from ._library import Library, Record, Trace, Variant
from ._locate import PathArgument, find_module
from ._reports import (Algorithm, DiffChange, DiffReport, DiffSide, ExplainAll, LintCandidate, LintReport, Outcome,
                       Parse, ReportError)

from ._version import __version__

__all__ = [
    "__version__",
    "Algorithm",
    "BrundelquaxiteError",
    "ConfigurationError",
    "DiffChange",
    "DiffReport",
    "DiffSide",
    "ExplainAll",
    "Library",
    "LintCandidate",
    "LintReport",
    "ModuleLoadError",
    "Outcome",
    "Parse",
    "PathArgument",
    "Record",
    "ReportError",
    "ToolError",
    "Trace",
    "Variant",
    "find_module",
]
