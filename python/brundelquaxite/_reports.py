"""The reports of the host tool's data commands (explain --all, lint, diff)
as dataclasses, built from the tool's JSON.

Every field the tool documents has a field of the same meaning here, in
Python's spelling (``neverAnswers`` is ``never_answers``, ``class`` is
``class_name``). Strings are the tool's, so a record's bytes read as
Latin-1. Fields that a later tool adds and this package does not know yet
are kept in ``extra``, under the tool's own names, and take no part in
comparisons."""

from __future__ import annotations

import dataclasses
from collections.abc import Callable, Mapping
from typing import Any

from ._errors import BrundelquaxiteError

class ReportError(BrundelquaxiteError):
    """The tool's JSON lacks a field the tool documents, or has one of
    another type: the tool and this package do not belong together."""


def _extra() -> dict[str, Any]:
    return {}


class _Reader:
    """Takes the documented fields out of one JSON object, one at a time,
    and keeps what is left for ``extra``."""

    def __init__(self, data: Any, what: str) -> None:
        if not isinstance(data, Mapping):
            raise ReportError(f"{what}: expected a JSON object, got {data!r:.200}")
        self.rest = dict(data)
        self.what = what

    def _take(self, key: str, fits: Callable[[Any], bool]) -> Any:
        if key not in self.rest:
            raise ReportError(f"{self.what}: no field {key!r}")
        value = self.rest.pop(key)
        if not fits(value):
            raise ReportError(f"{self.what}: field {key!r} is {value!r:.200}")
        return value

    def integer(self, key: str) -> int:
        # bool is an int to Python, never to the tool's JSON
        return int(self._take(key, lambda value: type(value) is int))

    def flag(self, key: str) -> bool:
        return bool(self._take(key, lambda value: type(value) is bool))

    def text(self, key: str) -> str:
        return str(self._take(key, lambda value: isinstance(value, str)))

    def integer_or_none(self, key: str) -> int | None:
        value = self._take(key, lambda value: value is None or type(value) is int)
        return None if value is None else int(value)

    def text_or_none(self, key: str) -> str | None:
        value = self._take(key, lambda value: value is None or isinstance(value, str))
        return None if value is None else str(value)

    def items(self, key: str) -> list[Any]:
        return list(self._take(key, lambda value: isinstance(value, list)))

    def mapping(self, key: str) -> dict[str, Any]:
        return dict(self._take(key, lambda value: isinstance(value, Mapping)))


@dataclasses.dataclass(frozen=True)
class Algorithm:
    """An algorithm ID and the class its configuration entry creates."""

    id: int
    class_name: str
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> Algorithm:
        read = _Reader(data, "algorithm")
        return cls(read.integer("id"), read.text("class"), read.rest)


@dataclasses.dataclass(frozen=True)
class Parse:
    """How the record's parse went: ``ok`` false for a record that cannot
    be parsed, ``text`` the tool's words for it (``"ok"``, or ``"failed:
    ..."``)."""

    ok: bool
    text: str
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> Parse:
        read = _Reader(data, "parse")
        return cls(read.flag("ok"), read.text("text"), read.rest)


@dataclasses.dataclass(frozen=True)
class Outcome:
    """One row of ``explain --all``: the outcome of the record under one
    configured algorithm ID.

    ``kind`` is one of ``chosen``, ``ambiguous``, ``nothing-qualified``,
    ``parse-failed``, ``never-answers``; ``outcome`` says it in words;
    ``answer`` is ``"ID|name"`` or None; ``same`` tells whether the loaded
    module gave the same answer, ``problem`` what differed (empty when it
    agrees)."""

    id: int
    class_name: str
    kind: str
    outcome: str
    answer: str | None
    same: bool
    problem: str
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> Outcome:
        read = _Reader(data, "explain --all row")
        return cls(read.integer("id"), read.text("class"), read.text("kind"), read.text("outcome"),
                   read.text_or_none("answer"), read.flag("same"), read.text("problem"), read.rest)


@dataclasses.dataclass(frozen=True)
class ExplainAll:
    """``explain --all``: the record under every configured algorithm ID, in
    the order of their configuration entries."""

    configuration: str
    module: str
    algorithms: tuple[Outcome, ...]
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> ExplainAll:
        read = _Reader(data, "explain --all")
        return cls(read.text("configuration"), read.text("module"),
                   tuple(Outcome.from_json(row) for row in read.items("algorithms")), read.rest)

    def by_id(self) -> dict[int, Outcome]:
        """The rows by algorithm ID."""
        return {row.id: row for row in self.algorithms}


@dataclasses.dataclass(frozen=True)
class LintCandidate:
    """lint's verdict on one candidate of the record.

    ``place`` counts from 1 in the record's order; ``answer`` is its
    ``"ID|name"``; ``default`` tells whether it expects nothing;
    ``selectable`` whether some identification part makes the rule choose
    it, ``part`` one such part in the record's own form (None when there is
    none) and ``why`` what the decision did instead (empty when
    selectable). ``kind`` names the verdict (``selectable``, ``duplicate``,
    ``never-agrees``, ``ties``, ``shadowed``, ``unreachable``,
    ``never-answers``); ``duplicate_of`` is the place of the earlier exact
    copy for a duplicate (else None); ``checked`` tells whether the
    library's own decision confirmed the verdict."""

    place: int
    answer: str
    default: bool
    selectable: bool
    part: str | None
    why: str
    kind: str
    duplicate_of: int | None
    checked: bool
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> LintCandidate:
        read = _Reader(data, "lint candidate")
        return cls(read.integer("place"), read.text("answer"), read.flag("default"), read.flag("selectable"),
                   read.text_or_none("part"), read.text("why"), read.text("kind"),
                   read.integer_or_none("duplicateOf"), read.flag("checked"), read.rest)


def _line_number(item: Any) -> int:
    if type(item) is not int:
        raise ReportError(f"diff error line: {item!r:.200}")
    return int(item)


def _warning_text(item: Any) -> str:
    # A warning is its words; a tool that gives it as an object keeps them in "text".
    if isinstance(item, Mapping) and isinstance(item.get("text"), str):
        return str(item["text"])
    if not isinstance(item, str):
        raise ReportError(f"lint warning: {item!r:.200}")
    return item


@dataclasses.dataclass(frozen=True)
class LintReport:
    """``lint ALGO_ID RECORD``: which candidates of the record can ever be
    chosen under the algorithm's rule.

    ``parse`` says how the record's parse went (a record that cannot be
    parsed has no candidates); ``never_answers`` tells an algorithm that
    answers no record; ``warnings`` are the lines of the warnings;
    ``selectable`` and ``never_selectable`` count the candidates;
    ``checked_by_library`` how many verdicts the library's own decision
    confirmed. ``clean`` is what lint's exit status 0 says: the record was
    parsed, every candidate can be chosen and there is no warning."""

    configuration: str
    algorithm: Algorithm
    parse: Parse
    never_answers: bool
    candidates: tuple[LintCandidate, ...]
    warnings: tuple[str, ...]
    selectable: int
    never_selectable: int
    checked_by_library: int
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> LintReport:
        read = _Reader(data, "lint")
        return cls(read.text("configuration"), Algorithm.from_json(read.mapping("algorithm")),
                   Parse.from_json(read.mapping("parse")), read.flag("neverAnswers"),
                   tuple(LintCandidate.from_json(item) for item in read.items("candidates")),
                   tuple(_warning_text(item) for item in read.items("warnings")), read.integer("selectable"),
                   read.integer("neverSelectable"), read.integer("checkedByLibrary"), read.rest)

    @property
    def clean(self) -> bool:
        return self.parse.ok and self.never_selectable == 0 and not self.warnings


@dataclasses.dataclass(frozen=True)
class DiffSide:
    """One side of a diff: ``kind`` is ``library`` (a module with the
    configuration beside it) or ``config`` (this Library's module with that
    configuration file); ``path`` the file."""

    kind: str
    path: str
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> DiffSide:
        read = _Reader(data, "diff side")
        return cls(read.text("kind"), read.text("path"), read.rest)


@dataclasses.dataclass(frozen=True)
class DiffChange:
    """A case whose answer differs: ``index`` is its place in the cases
    given (from 0), ``line`` the same counted as the tool's batch line (from
    1); ``kind`` one of ``foundToOther``, ``foundToNone``, ``noneToFound``;
    ``a`` and ``b`` the two answers (``"ID|name"`` or None)."""

    index: int
    line: int
    kind: str
    a: str | None
    b: str | None
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> DiffChange:
        read = _Reader(data, "diff change")
        line = read.integer("line")
        return cls(line - 1, line, read.text("kind"), read.text_or_none("a"), read.text_or_none("b"), read.rest)


@dataclasses.dataclass(frozen=True)
class DiffReport:
    """``diff``: every case whose answer differs between two set-ups, and
    the counts (``cases`` run, ``unchanged``, ``changed``, the changes by
    ``kinds``, ``errors``, the cases that could not be run, and
    ``error_lines``, their batch lines)."""

    sides: tuple[DiffSide, DiffSide]
    changes: tuple[DiffChange, ...]
    cases: int
    unchanged: int
    changed: int
    kinds: dict[str, int]
    errors: int
    error_lines: tuple[int, ...]
    extra: dict[str, Any] = dataclasses.field(default_factory=_extra, compare=False, repr=False)

    @classmethod
    def from_json(cls, data: Any) -> DiffReport:
        read = _Reader(data, "diff")
        sides = tuple(DiffSide.from_json(side) for side in read.items("sides"))
        if len(sides) != 2:
            raise ReportError(f"diff: {len(sides)} sides")
        kinds = read.mapping("kinds")
        if not all(isinstance(key, str) and type(value) is int for key, value in kinds.items()):
            raise ReportError(f"diff: field 'kinds' is {kinds!r:.200}")
        return cls((sides[0], sides[1]), tuple(DiffChange.from_json(item) for item in read.items("changes")),
                   read.integer("cases"), read.integer("unchanged"), read.integer("changed"), kinds,
                   read.integer("errors"), tuple(_line_number(item) for item in read.items("errorLines")),
                   read.rest)
