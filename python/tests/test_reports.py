"""explain and check_config: the host tool's JSON reports, exactly as the tool
gives them, for the module of the Library."""

import dataclasses
import json
import os
import shutil
import subprocess

import pytest

from brundelquaxite import DiffReport, DiffSide, ExplainAll, Library, LintReport, ReportError, ToolError

from conftest import generated_records


def tool_json(tool, *arguments, stdin=b""):
    done = subprocess.run([tool, *arguments], input=stdin, capture_output=True, check=False)
    return json.loads(done.stdout.decode("ascii")), done.returncode


@pytest.mark.parametrize("algo_id, record", [
    (1, "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712"),
    (1, "1|IsoCode|1|2|7|A|1|IsoCode|1|9|B|1|IsoCode|1"),
    (10, "2|DiagVersion|4|SoftVersion1|5|3|1|A|2|DiagVersion|4|SoftVersion1|5|2|B|2|DiagVersion|4|SoftVersion1|5|"
         "3|C|1|DiagVersion|4"),
    (11, "1|A|\xe9|2|5|X|1|A|\xe9|6|Y|1|A|\"q\""),
    (20, "3|A|x|B|y|C|z|1|1|A|1|DIAG|x"),
    (2, "1|A|1|1|7|X|1|A|1"),
    (11, "2|A|1|B"),
    (3, "1|A|1|1|7|X|0"),
])
def test_explain_is_the_tools_report(library, tool_path, algo_id, record):
    expected, status = tool_json(tool_path, "explain", "--library", library.path, "--json", str(algo_id),
                                 record.encode("latin-1"))
    report = library.explain(algo_id, record)
    assert report == expected
    # An algorithm ID that is not configured (3) is exit status 2, its report still written.
    assert status == (2 if report["outcome"]["kind"] == "not-configured" else 0 if report["answer"] else 1)
    answer = library.identify(algo_id, record)
    assert report["answer"] == (None if answer is None else str(answer))


@pytest.mark.parametrize("value", ["1\n", "1\n\n", "\r\n", "\xff\x01\t", " 1 "])
def test_explain_gets_the_record_byte_for_byte(library, value):
    # A line feed at the record's end survives, and so does every other byte.
    record = f"1|A|1|1|7|X|1|A|{value}"
    report = library.explain(11, record)
    assert report["candidates"][0]["parameters"][0]["value"] == value
    assert report["identificationParameters"] == [{"name": "A", "value": "1"}]
    assert library.explain(11, record.encode("latin-1")) == report


def test_explain_takes_records_longer_than_a_command_line(library):
    value = "v" * 3_000_000
    report = library.explain(11, f"1|A|{value}|1|7|X|1|A|{value}")
    assert report["answer"] == "7|X"
    assert report["candidates"][0]["parameters"][0]["status"] == "same"


def entry(body):
    return f"<ALGORITHM>{body}</ALGORITHM>\n"


FIAT = entry("<ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>IsoCode</ISOCODE_NAME>")
PSA = entry("<ID>11</ID><SHORT_NAME>P</SHORT_NAME>")


def document(entries, after=""):
    return (f"<BRUNDELQUAXITE>\n<SHORT_NAME>set</SHORT_NAME>\n<ALGORITHMS>\n{entries}</ALGORITHMS>\n{after}"
            "</BRUNDELQUAXITE>\n")


def text_from_json(report):
    """The text report, rebuilt from the JSON one (its error goes to standard error)."""
    def located(item):
        return (f"line {item['line']}: " if item["line"] is not None else "") + item["text"]

    lines = [f"configuration {report['configuration']}"]
    lines += [located(item) for item in report["entries"]]
    lines += [f"warning: {located(item)}" for item in report["warnings"]]
    lines.append(f"{report['created']} of {report['total']} entries create an algorithm")
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("configuration", [
    document(FIAT + PSA),
    document(FIAT + entry("<Id>11</Id><SHORT_NAME>P</SHORT_NAME>") + PSA + PSA
             + entry("<ID>10</ID><SHORT_NAME>R</SHORT_NAME><DIAGVERSION_NAME>D</DIAGVERSION_NAME>")
             + entry("<ID>0x0A</ID><SHORT_NAME>x</SHORT_NAME>") + entry("<ID>20</ID>") + "text"
             + entry("<ID> 20x</ID><SHORT_NAME>M</SHORT_NAME><DIAG_NAME> D\xe9</DIAG_NAME>"
                     "<MB_NUMBER_NAME></MB_NUMBER_NAME>")),
    document(FIAT, "<ALGORITHMS>\n" + PSA + "</ALGORITHMS>\n"),
    document(FIAT + PSA)[:-40],
    "<OTHER/>",
    "<BRUNDELQUAXITE><SHORT_NAME>x</SHORT_NAME><ALGORITHMS/></BRUNDELQUAXITE>",
])
def test_check_config_is_the_tools_report(library, tool_path, tmp_path, configuration):
    path = tmp_path / "checked.xml"
    path.write_bytes(configuration.encode("latin-1"))
    report = library.check_config(path)
    expected, status = tool_json(tool_path, "check-config", "--json", str(path))
    assert report == expected
    text = subprocess.run([tool_path, "check-config", str(path)], capture_output=True, check=False)
    assert text.returncode == status
    assert text_from_json(report) == text.stdout.decode("latin-1")
    error = report["error"]
    assert text.stderr.decode("latin-1") == ("" if error is None else f"ecu-identify: error: {error}\n")
    assert report["usable"] == (status == 0)


def test_check_config_defaults_to_the_configuration_beside_the_module(module_copy, tool_path):
    copy = module_copy(document(FIAT + PSA + PSA).encode())
    with Library(copy, tool=tool_path) as library:
        report = library.check_config()
    assert report["configuration"] == library.configuration
    assert [(e["id"], e["class"]) for e in report["entries"]] == [(1, "CFiatAlgo"), (11, "CPsaAlgo"),
                                                                  (11, "CPsaAlgo")]
    assert [w["text"] for w in report["warnings"]] == [
        "entry 3: ID 11 is configured again; entry 2 is the one used, this one never is"]


def test_check_config_of_a_file_that_is_not_there(library, tmp_path):
    missing = tmp_path / "none.xml"
    with pytest.raises(ToolError, match=f"cannot read configuration file {missing}: No such file or directory") as raised:
        library.check_config(missing)
    assert raised.value.status == 2


def test_tool_of_an_installed_tree_is_found_beside_it(tmp_path, module_path, tool_path, shipped_configuration):
    # prefix/bin/ecu-identify and prefix/lib/brundelquaxite/Brundelquaxite.so
    (tmp_path / "bin").mkdir()
    modules = tmp_path / "lib" / "brundelquaxite"
    modules.mkdir(parents=True)
    shutil.copy2(tool_path, tmp_path / "bin")
    shutil.copyfile(module_path, modules / "Brundelquaxite.so")
    (modules / "Brundelquaxite.xml").write_bytes(shipped_configuration)
    with Library(modules / "Brundelquaxite.so") as library:
        assert library.tool == str(tmp_path / "bin" / "ecu-identify")
        assert library.explain(11, "0|1|7|A|0")["answer"] == "7|A"
        assert library.check_config()["configuration"] == str(modules / "Brundelquaxite.xml")


def test_missing_tool_is_named(module_copy, tmp_path, tool_path, monkeypatch):
    copy = module_copy(folder="lib/brundelquaxite")
    folder = os.path.dirname(copy)
    monkeypatch.setenv("PATH", str(tmp_path / "no-programs"))
    with Library(copy) as library:
        with pytest.raises(ToolError) as raised:
            library.explain(11, "0|1|7|A|0")
        # Beside the module and PATH; not the bin/ of an installed tree, which is no folder here.
        assert os.path.join(folder, "ecu-identify") in str(raised.value)
        assert f"on PATH ({tmp_path / 'no-programs'})" in str(raised.value)
        assert os.path.normpath(os.path.join(folder, "..", "..", "bin")) not in str(raised.value)
    with Library(copy, tool=tool_path) as library:  # named, it is used
        assert library.explain(11, "0|1|7|A|0")["module"] == copy
    with Library(copy, tool=tmp_path / "no-tool") as library:
        with pytest.raises(ToolError, match="not found or not executable"):
            library.explain(11, "0|1|7|A|0")


def test_tool_failure_before_any_report_is_raised(module_copy, tool_path):
    copy = module_copy()
    with Library(copy, tool=tool_path) as library:
        os.remove(library.configuration)  # the tool's own configuration walk then finds nothing
        with pytest.raises(ToolError, match="no algorithm configured") as raised:
            library.explain(11, "0|1|7|A|0")
        assert raised.value.status == 2
        assert raised.value.tool == library.tool


# ----------------------------------------------------------------------
# algorithms, explain_all, lint and diff: dataclasses of the tool's JSON

SHIPPED_ALGORITHMS = {1: "CFiatAlgo", 2: "CCNHAlgo", 10: "CRenaultAlgo", 11: "CPsaAlgo", 20: "CMercedesAlgo"}


def test_algorithms_are_what_the_configuration_sets_up(library, module_copy, tool_path):
    assert dict(library.algorithms) == SHIPPED_ALGORITHMS
    with pytest.raises(TypeError):
        library.algorithms[3] = "CFiatAlgo"  # read-only
    # An ID configured twice counts once; an unusable entry and an unconfigured ID not at all.
    copy = module_copy(document(PSA + FIAT + PSA + entry("<ID>10</ID><SHORT_NAME>R</SHORT_NAME>")).encode())
    with Library(copy, tool=tool_path) as other:
        assert list(other.algorithms.items()) == [(11, "CPsaAlgo"), (1, "CFiatAlgo")]  # in the entries' order
        # identify answers None for an ID that is not configured, as for no
        # variant; algorithms tells the two apart.
        assert other.identify(10, "0|1|7|A|0") is None and 10 not in other.algorithms
        assert other.identify(1, "0|1|7|A|0") is None and 1 in other.algorithms


def json_fields(item, renamed=(("class", "class_name"), ("neverAnswers", "never_answers"),
                                ("neverSelectable", "never_selectable"), ("duplicateOf", "duplicate_of"),
                                ("checkedByLibrary", "checked_by_library"), ("errorLines", "error_lines"))):
    """The tool's JSON object with its keys in the dataclasses' spelling."""
    names = dict(renamed)
    return {names.get(key, key): value for key, value in item.items()}


def dataclass_fields(instance):
    """A dataclass's own fields (not extra), nested dataclasses as dicts, tuples as lists."""
    def plain(value):
        if dataclasses.is_dataclass(value):
            return dataclass_fields(value)
        if isinstance(value, tuple):
            return [plain(item) for item in value]
        return value
    return {field.name: plain(getattr(instance, field.name)) for field in dataclasses.fields(instance)
            if field.name != "extra"}


RECORDS_FOR_ALL = [
    "2|DiagVersion|44|SoftVersion1|0A12|3|31|R_FULL|2|DiagVersion|44|SoftVersion1|0A12|32|R_DIAG|1|DiagVersion|44"
    "|33|R_ISO|1|IsoCode|44",
    "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4711",  # a tie under Fiat
    "2|DIAG|0x4021|MB_NUMBER|2129007700|1|50|M_\xe9|1|DIAG|0x4021",
    "2|A|1|B",  # does not parse
]


@pytest.mark.parametrize("record", RECORDS_FOR_ALL)
def test_explain_all_is_the_tools_report(library, tool_path, record):
    expected, _ = tool_json(tool_path, "explain", "--all", "--library", library.path, "--json",
                            record.encode("latin-1"))
    report = library.explain_all(record)
    assert isinstance(report, ExplainAll) and report == library.explain_all(record.encode("latin-1"))
    assert (report.configuration, report.module) == (library.configuration, library.path)
    assert [dataclass_fields(row) for row in report.algorithms] == [json_fields(row) for row in expected["algorithms"]]
    # Every row is the module's own answer under that ID.
    assert {row.id: row.answer for row in report.algorithms} == {
        algo_id: None if answer is None else str(answer)
        for algo_id, answer in ((algo_id, library.identify(algo_id, record)) for algo_id in library.algorithms)}
    assert set(report.by_id()) == set(SHIPPED_ALGORITHMS)


LINT_CASES = [
    (11, "0|4|31|R_FULL|2|DiagVersion|44|SoftVersion1|0A12|32|R_DIAG|1|DiagVersion|44|33|R_COPY|1|DiagVersion|44|"
         "34|R_SOFT|2|DiagVersion|44|SoftVersion1|0x0a12"),
    (11, "0|1|7|A|0"),
    (2, "0|1|7|A|0"),  # an algorithm that never answers
    (1, "0|2|7|A|1|IsoCode|1|8|B|1|IsoCode|1"),
    (10, "0|1|7|\xe9\n|1|DiagVersion|\xff\n"),  # bytes above 127, a line feed at the end
]


@pytest.mark.parametrize("algo_id, record", LINT_CASES)
def test_lint_is_the_tools_report(library, tool_path, algo_id, record):
    data = record.encode("latin-1")
    # The tool given the record as an argument, which keeps every byte.
    expected, status = tool_json(tool_path, "lint", "--library", library.path, "--json", str(algo_id), data)
    report = library.lint(algo_id, record)
    assert isinstance(report, LintReport) and report == library.lint(algo_id, data)
    fields = json_fields(expected)
    fields["algorithm"] = json_fields(fields["algorithm"])
    fields["candidates"] = [json_fields(candidate) for candidate in fields["candidates"]]
    assert dataclass_fields(report) == fields
    assert report.clean == (status == 0)
    assert len(report.candidates) == report.selectable + report.never_selectable


def test_lint_of_an_unconfigured_id_is_a_tool_error(library):
    with pytest.raises(ToolError) as raised:
        library.lint(3, "0|1|7|A|0")
    assert raised.value.status == 2 and "not configured" in str(raised.value)


def moved_configuration():
    """The shipped configuration with Fiat's ISO code name changed and PSA moved from 11 to 12."""
    return document(entry("<ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>Iso</ISOCODE_NAME>")
                    + entry("<ID>12</ID><SHORT_NAME>P</SHORT_NAME>")
                    + entry("<ID>10</ID><SHORT_NAME>R</SHORT_NAME><DIAGVERSION_NAME>DiagVersion</DIAGVERSION_NAME>"
                            "<SOFTVERSION1_NAME>SoftVersion1</SOFTVERSION1_NAME>"
                            "<SOFTVERSION2_NAME>SoftVersion2</SOFTVERSION2_NAME>"))


def test_diff_names_every_case_whose_answer_changes(library, module_copy, tool_path, tmp_path):
    configuration = tmp_path / "moved.xml"
    configuration.write_text(moved_configuration())
    cases = [(algo_id, record) for algo_id, record in generated_records(seed=5, count=300)]
    cases += [(1, "1|Iso|5|1|7|A|1|Iso|5"), (12, "0|1|7|A|0")]
    with Library(module_copy(configuration.read_bytes()), tool=tool_path) as other:
        # What each side answers, asked of each module directly.
        expected = []
        for index, (algo_id, record) in enumerate(cases):
            a, b = library.identify(algo_id, record), other.identify(algo_id, record)
            if a != b:
                kind = "noneToFound" if a is None else "foundToNone" if b is None else "foundToOther"
                expected.append((index, kind, a and str(a), b and str(b)))
        assert len(expected) > 20
        by_library = library.diff(other, iter(cases))
        by_file = library.diff(os.fspath(configuration).encode(), cases)
    for report in (by_library, by_file):
        assert isinstance(report, DiffReport)
        assert [(c.index, c.kind, c.a, c.b) for c in report.changes] == expected
        assert [c.line for c in report.changes] == [index + 1 for index, *_ in expected]
        assert (report.cases, report.changed, report.unchanged, report.errors) == (
            len(cases), len(expected), len(cases) - len(expected), 0)
        assert report.kinds == {kind: sum(e[1] == kind for e in expected)
                                for kind in ("foundToOther", "foundToNone", "noneToFound")}
        assert report.sides[0] == DiffSide("library", library.path)
    assert by_library.sides[1] == DiffSide("library", other.path)
    assert by_file.sides[1] == DiffSide("config", str(configuration))
    assert by_file.changes == by_library.changes
    # No cases: the same report as the tool's for an empty batch, with no run.
    for side, named in ((other, DiffSide("library", other.path)), (configuration, by_file.sides[1])):
        empty = library.diff(side, iter(()))
        assert empty == dataclasses.replace(by_library, sides=(by_library.sides[0], named), changes=(), cases=0,
                                            changed=0, unchanged=0, kinds=dict.fromkeys(by_library.kinds, 0))


@pytest.mark.parametrize("cases, error, match", [
    ([(11, "0|1|7|A\t|0")], ValueError, "case 0: the record holds a line feed, carriage return or tab"),
    ([(11, "0|1|7|A|0"), (11, "0|1|7|A\n|0")], ValueError, "case 1: "),
    ([(11, "0|1|7|\u20ac|0")], ValueError, "pass bytes"),
    (["0|1|7|A|0"], TypeError, "case 0: a case is an \\(algo_id, record\\) pair"),
    ([(11, 5)], TypeError, "a record is str or bytes"),
])
def test_diff_refuses_cases_a_batch_cannot_carry(library, cases, error, match):
    with pytest.raises(error, match=match):
        library.diff(library, cases)


def test_diff_against_a_configuration_that_is_not_there(library, tmp_path):
    with pytest.raises(IsADirectoryError, match=f"the configuration given to diff is a folder: '{tmp_path}'"):
        library.diff(tmp_path, [(11, "0|1|7|A|0")])
    with pytest.raises(FileNotFoundError, match="no configuration file for diff: .*none.xml'"):
        library.diff(tmp_path / "none.xml", [(11, "0|1|7|A|0")])


def test_reports_keep_fields_a_later_tool_adds(library):
    # A later tool may add fields (line numbers, lines not run): kept in
    # extra, apart from the fields compared.
    record = "0|1|7|A|0"
    plain = library.lint(11, record)
    document_ = {"configuration": plain.configuration, "algorithm": {"id": 11, "class": "CPsaAlgo", "names": []},
                 "neverAnswers": False, "line": 4,
                 "candidates": [{"place": 1, "answer": "7|A", "default": True, "selectable": True, "part": "0",
                                 "why": "", "kind": "selectable", "duplicateOf": None, "checked": True,
                                 "line": 4}],
                 "warnings": [], "selectable": 1, "neverSelectable": 0, "checkedByLibrary": 1}
    later = LintReport.from_json(document_)
    assert later == plain
    assert later.extra == {"line": 4} and later.candidates[0].extra == {"line": 4}
    assert later.algorithm.extra == {"names": []}
    diff = DiffReport.from_json({"sides": [{"kind": "library", "path": "a"}, {"kind": "config", "path": "b"}],
                                 "changes": [], "cases": 0, "unchanged": 0, "changed": 0, "kinds": {},
                                 "errors": 1, "errorLines": [1], "notRun": [{"line": 1, "error": "x"}]})
    assert diff.extra == {"notRun": [{"line": 1, "error": "x"}]}


@pytest.mark.parametrize("broken, match", [
    ({"neverAnswers": False}, "lint: no field 'configuration'"),
    ({"selectable": "1"}, "lint: field 'selectable' is '1'"),
    ({"selectable": True}, "lint: field 'selectable' is True"),
    ({"candidates": [{"place": 1}]}, "lint candidate: no field 'answer'"),
])
def test_reports_the_tool_does_not_write_are_refused(library, broken, match):
    good = dataclasses.asdict(library.lint(11, "0|1|7|A|0"))
    document_ = {"configuration": good["configuration"], "algorithm": {"id": 11, "class": "CPsaAlgo"},
                 "neverAnswers": False, "candidates": [], "warnings": [], "selectable": 0, "neverSelectable": 0}
    if "configuration" not in json.dumps(broken):
        document_.update(broken)
        if "neverAnswers" in broken:
            del document_["configuration"]
    with pytest.raises(ReportError, match=match):
        LintReport.from_json(document_)
