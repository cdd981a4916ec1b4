"""trace(): the module's trace of the calls inside the block, and nothing of
the calls outside it.

These tests need the module's trace to follow BQX_TRACE (off when it is
unset, "stderr", or an absolute file path to append to), read when the
module loads and at each Create."""

import os
import tempfile

import pytest

from brundelquaxite import ConfigurationError, Library
from brundelquaxite._library import TRACE_ENVIRONMENT

BEFORE = "0|1|7|BEFORE|0"
INSIDE = "1|A|\xe9\xff\x01|1|7|INSIDE|1|A|\xe9\xff\x01"  # bytes above 127 and below 32
AFTER = "0|1|7|AFTER|0"


def test_captures_the_calls_inside_the_block(library):
    library.identify(11, BEFORE)
    with library.trace() as captured:
        assert library.identify(11, INSIDE) is not None
        library.identify_many(11, [BEFORE[:-1] + "9"])
    library.identify(11, AFTER)
    assert "FindEcuVariant input:" + INSIDE in captured.lines
    assert "FindEcuVariant input:" + BEFORE[:-1] + "9" in captured.lines
    assert "BEFORE|0" not in captured.text.replace(BEFORE[:-1] + "9", "")
    assert AFTER not in captured.text
    # Messages follow one another unchanged: the input line is
    # "FindEcuVariant input:" + the record + "\n", with no separator added.
    assert ("FindEcuVariant input:" + INSIDE + "\n").encode("latin-1") in captured.data
    assert captured.text == captured.data.decode("latin-1")
    assert captured.lines == captured.text[:-1].split("\n")


def test_the_block_starts_after_its_own_create(library):
    # Create traces the configuration as it reads it; that belongs to no call
    # made inside the block.
    with library.trace() as captured:
        pass
    assert captured.data == b""
    assert captured.lines == []


@pytest.mark.parametrize("setting", [None, "stderr", "file"])
def test_the_setting_before_the_block_is_restored(library, monkeypatch, tmp_path, capfd, setting):
    own = str(tmp_path / "own-trace.txt")
    value = own if setting == "file" else setting
    if value is None:
        monkeypatch.delenv(TRACE_ENVIRONMENT, raising=False)
    else:
        monkeypatch.setenv(TRACE_ENVIRONMENT, value)
    library.close()
    with Library(library.path) as traced:  # Create under the setting
        with traced.trace() as captured:
            traced.identify(11, INSIDE)
        assert os.environ.get(TRACE_ENVIRONMENT) == value
        capfd.readouterr()
        traced.identify(11, AFTER)
        stderr = capfd.readouterr().err
    assert "FindEcuVariant input:" + INSIDE in captured.lines
    written = open(own, "rb").read().decode("latin-1") if os.path.exists(own) else ""
    assert ("FindEcuVariant input:" + AFTER in stderr) == (setting == "stderr")
    assert ("FindEcuVariant input:" + AFTER in written) == (setting == "file")
    assert INSIDE not in stderr + written
    if setting is None:
        assert stderr == ""


def test_the_private_file_is_removed(library, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    monkeypatch.setattr(tempfile, "tempdir", None)
    with library.trace():
        assert len(list(tmp_path.glob("bqx-trace-*"))) == 1
        assert os.path.isabs(os.environ[TRACE_ENVIRONMENT])
    assert list(tmp_path.glob("bqx-trace-*")) == []


def test_nested_blocks_each_capture_their_own_calls(library):
    with library.trace() as outer:
        library.identify(11, BEFORE)
        with library.trace() as inner:
            library.identify(11, INSIDE)
        library.identify(11, AFTER)
    assert "FindEcuVariant input:" + INSIDE in inner.lines
    assert BEFORE not in inner.text and AFTER not in inner.text
    assert "FindEcuVariant input:" + BEFORE in outer.lines
    assert "FindEcuVariant input:" + AFTER in outer.lines


def test_a_block_whose_create_fails_leaves_the_setting_as_it_was(module_copy, monkeypatch):
    # Runs with any module: it checks the environment, not the trace.
    monkeypatch.setenv(TRACE_ENVIRONMENT, "stderr")
    with Library(module_copy()) as library:
        os.remove(library.configuration)
        with pytest.raises(ConfigurationError, match="configuration file .* not found"):
            with library.trace():
                pass
        assert os.environ[TRACE_ENVIRONMENT] == "stderr"
