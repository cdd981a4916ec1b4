"""explain and check_config: the host tool's JSON reports, exactly as the tool
gives them, for the module of the Library."""

import json
import os
import shutil
import subprocess

import pytest

from brundelquaxite import Library, ToolError, _locate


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
        assert library.tool() == str(tmp_path / "bin" / "ecu-identify")
        assert library.explain(11, "0|1|7|A|0")["answer"] == "7|A"
        assert library.check_config()["configuration"] == str(modules / "Brundelquaxite.xml")


def test_missing_tool_is_named(module_copy, tmp_path, tool_path):
    copy = module_copy()
    folder = os.path.dirname(copy)
    with Library(copy) as library:
        with pytest.raises(ToolError) as raised:
            library.explain(11, "0|1|7|A|0")
        assert os.path.join(folder, "ecu-identify") in str(raised.value)
        assert os.path.normpath(os.path.join(folder, "..", "..", "bin", "ecu-identify")) in str(raised.value)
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
        assert raised.value.tool == library.tool()
