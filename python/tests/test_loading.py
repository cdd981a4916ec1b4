"""Finding, loading and creating the module, and Destroy at the end."""

import os
import pathlib
import shutil
import types

import pytest

from brundelquaxite import ConfigurationError, Library, ModuleLoadError, ToolError, Variant, _locate, find_module

from conftest import raw_find

RECORD = b"0|1|7|A|0"  # PSA, one candidate that expects nothing: answer 7|A


@pytest.fixture
def no_default_places(monkeypatch, tmp_path):
    """No $BQX_MODULE, no installed module, no source build, no pkg-config answer."""
    monkeypatch.delenv(_locate.MODULE_ENVIRONMENT, raising=False)
    monkeypatch.setattr(_locate, "_installed", None)
    monkeypatch.setattr(_locate, "SOURCE_BUILD_MODULE", str(tmp_path / "no-build" / _locate.MODULE_FILE_NAME))
    monkeypatch.setenv("PKG_CONFIG_PATH", str(tmp_path / "no-pkgconfig"))
    monkeypatch.setenv("PKG_CONFIG_LIBDIR", str(tmp_path / "no-pkgconfig"))


def installed_at(folder):
    """What the CMake install writes beside the package: the module's folder relative to the package's."""
    return types.SimpleNamespace(MODULE_DIR=os.path.relpath(folder, _locate.PACKAGE_DIR), TOOL_DIR="../../bin")


@pytest.mark.parametrize("given, environment, installed, source_build, pkg_config, chosen", [
    ("given", "environment", "installed", "build", "pkg", "given"),
    (None, "environment", "installed", "build", "pkg", "environment"),
    (None, None, "installed", "build", "pkg", "installed"),
    (None, None, None, "build", "pkg", "build"),
    (None, None, "missing", "build", "pkg", "build"),
    (None, None, None, None, "pkg", "pkg"),
])
def test_module_is_found_in_order(module_copy, monkeypatch, tmp_path, no_default_places, given, environment,
                                  installed, source_build, pkg_config, chosen):
    places = {name: module_copy(folder=name) for name in ("given", "environment", "installed", "build", "pkg")}
    if environment:
        monkeypatch.setenv(_locate.MODULE_ENVIRONMENT, places[environment])
    if installed == "missing":
        monkeypatch.setattr(_locate, "_installed", installed_at(tmp_path / "nothing-here"))
    elif installed:
        monkeypatch.setattr(_locate, "_installed", installed_at(os.path.dirname(places[installed])))
    if source_build:
        monkeypatch.setattr(_locate, "SOURCE_BUILD_MODULE", places[source_build])
    if pkg_config:
        pc = tmp_path / "pkgconfig"
        pc.mkdir()
        (pc / "brundelquaxite.pc").write_text(
            f"moduledir={os.path.dirname(places[pkg_config])}\nName: brundelquaxite\nDescription: x\nVersion: 1\n")
        monkeypatch.setenv("PKG_CONFIG_PATH", str(pc))
    assert shutil.which("pkg-config"), "pkg-config is needed for this test"
    assert find_module(places[given] if given else None) == places[chosen]
    with Library(places[given] if given else None) as library:
        assert library.path == places[chosen]
        assert library.identify(11, RECORD) == Variant(7, "A", b"7|A")


def test_named_module_that_is_missing_is_not_passed_over(module_copy, monkeypatch, tmp_path):
    monkeypatch.setattr(_locate, "SOURCE_BUILD_MODULE", module_copy())
    missing = str(tmp_path / "gone" / "Brundelquaxite.so")
    with pytest.raises(ModuleLoadError, match=f"module {missing} not found \\(the path given\\)"):
        Library(missing)
    monkeypatch.setenv(_locate.MODULE_ENVIRONMENT, missing)
    with pytest.raises(ModuleLoadError, match=f"module {missing} not found \\(BQX_MODULE\\)") as raised:
        Library()
    assert raised.value.path == missing


def test_nothing_found_names_every_place_looked_at(no_default_places, monkeypatch, tmp_path):
    monkeypatch.setattr(_locate, "_installed", installed_at(tmp_path / "lib" / "brundelquaxite"))
    with pytest.raises(ModuleLoadError) as raised:
        Library()
    message = str(raised.value)
    for place in (tmp_path / "lib" / "brundelquaxite" / "Brundelquaxite.so", _locate.SOURCE_BUILD_MODULE):
        assert str(place) in message
    assert "BQX_MODULE" in message
    assert raised.value.looked == [str(tmp_path / "lib" / "brundelquaxite" / "Brundelquaxite.so"),
                                   _locate.SOURCE_BUILD_MODULE]


def test_relative_path_is_made_absolute(module_copy, monkeypatch):
    copy = module_copy()
    monkeypatch.chdir(os.path.dirname(copy))
    with Library(os.path.basename(copy)) as library:
        assert library.path == copy
        assert library.configuration == os.path.join(os.path.dirname(copy), "Brundelquaxite.xml")


def test_module_that_does_not_load(tmp_path):
    fake = tmp_path / "Brundelquaxite.so"
    fake.write_text("not a module\n")
    with pytest.raises(ModuleLoadError, match=f"cannot load module {fake}: .*") as raised:
        Library(fake)
    assert raised.value.path == str(fake)


def test_module_without_an_export(build_dir):
    partial = os.path.join(build_dir, "tools", "tests", "bqx_partial_module.so")
    with pytest.raises(ModuleLoadError, match=f"module {partial} does not export _FindEcuVariant"):
        Library(partial)


@pytest.mark.parametrize("configuration, why", [
    (None, "configuration file {} not found"),
    (b"", "{} is empty"),
    (b"<BRUNDELQUAXITE><SHORT_NAME>s</SHORT_NAME><ALGORITHMS><ALGORITHM><ID>99</ID><SHORT_NAME>x</SHORT_NAME>"
     b"</ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>", "{} holds no usable algorithm entry"),
    (b"<not xml", "{} holds no usable algorithm entry"),
])
def test_create_that_configures_nothing_names_the_configuration(module_copy, configuration, why):
    copy = module_copy(configuration)
    expected = os.path.join(os.path.dirname(copy), "Brundelquaxite.xml")
    with pytest.raises(ConfigurationError) as raised:
        Library(copy)
    assert str(raised.value) == f"module {copy} configured no algorithm: " + why.format(expected)
    assert raised.value.configuration == expected


def test_symlinked_module_reads_the_configuration_beside_the_link(module_copy, shipped_configuration, tmp_path):
    target = module_copy(configuration=None)
    (tmp_path / "elsewhere").mkdir()
    link = tmp_path / "elsewhere" / "Brundelquaxite.so"
    link.symlink_to(target)
    beside_link = str(tmp_path / "elsewhere" / "Brundelquaxite.xml")
    with pytest.raises(ConfigurationError) as raised:
        Library(link)
    assert beside_link in str(raised.value)
    (tmp_path / "elsewhere" / "Brundelquaxite.xml").write_bytes(shipped_configuration)
    with Library(link) as library:
        assert library.configuration == beside_link
        assert library.identify(11, RECORD) is not None


def test_end_of_with_runs_destroy(module_copy):
    copy = module_copy()
    with Library(copy) as library:
        assert raw_find(copy, 11, RECORD) == b"7|A"
    assert raw_find(copy, 11, RECORD) is None
    with Library(copy):  # Create again after Destroy
        assert raw_find(copy, 11, RECORD) == b"7|A"
    assert raw_find(copy, 11, RECORD) is None
    assert library.path == copy


def test_libraries_on_one_module_share_it_until_the_last_closes(module_copy):
    copy = module_copy()
    first = Library(copy)
    second = Library(copy)
    other = Library(module_copy())  # another file: a module of its own
    first.close()
    assert second.identify(11, RECORD) == Variant(7, "A", b"7|A")
    other.close()
    assert second.identify(11, RECORD) == Variant(7, "A", b"7|A")
    second.close()
    assert raw_find(copy, 11, RECORD) is None



class FsPath:
    """An os.PathLike that is not a pathlib path."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("spelling", [str, os.fsencode, pathlib.Path, FsPath, lambda p: FsPath(os.fsencode(p))])
def test_paths_may_be_str_bytes_or_path_like(module_copy, tool_path, tmp_path, spelling):
    copy = module_copy()
    checked = tmp_path / "checked.xml"
    shutil.copyfile(os.path.join(os.path.dirname(copy), "Brundelquaxite.xml"), checked)
    assert find_module(spelling(copy)) == copy
    with Library(spelling(copy), tool=spelling(tool_path)) as library:
        assert (library.path, library.tool) == (copy, tool_path)
        assert library.identify(11, RECORD) == Variant(7, "A", b"7|A")
        assert library.check_config(spelling(str(checked)))["configuration"] == str(checked)


def test_a_path_that_is_no_text_in_the_file_systems_encoding(module_copy, tool_path, tmp_path):
    copy = module_copy()
    folder = os.fsencode(tmp_path) + b"/\xff\xfe"
    os.mkdir(folder)
    for name in (b"Brundelquaxite.so", b"Brundelquaxite.xml"):
        shutil.copyfile(os.path.join(os.fsencode(os.path.dirname(copy)), name), folder + b"/" + name)
    with Library(folder + b"/Brundelquaxite.so", tool=tool_path) as library:
        assert os.fsencode(library.path) == folder + b"/Brundelquaxite.so"
        assert library.identify(11, RECORD) == Variant(7, "A", b"7|A")
        assert library.lint(11, RECORD).clean


def test_a_path_of_another_type_is_refused():
    with pytest.raises(TypeError, match="a path is str, bytes or os.PathLike, not int"):
        Library(3)


def test_a_folder_as_the_module_path_is_named_a_folder(module_copy, monkeypatch, tmp_path):
    folder = os.path.dirname(module_copy())
    with pytest.raises(ModuleLoadError, match=f"^module path {folder} \\(the path given\\) is a folder, not the "
                                              f"module file; the module in it is {folder}/Brundelquaxite.so$"):
        Library(folder)
    monkeypatch.setenv(_locate.MODULE_ENVIRONMENT, str(tmp_path))
    with pytest.raises(ModuleLoadError, match=f"^module path {tmp_path} \\(BQX_MODULE\\) is a folder, not the "
                                              f"module file$"):
        Library()


@pytest.mark.parametrize("pkg_config, said", [
    ("no .pc", "  pkg-config: no brundelquaxite.pc in PKG_CONFIG_PATH={pc} and its default folders"),
    ("empty moduledir", "  pkg-config (moduledir of brundelquaxite.pc): {pc}/Brundelquaxite.so (no such file)"),
    ("no program", "  pkg-config: pkg-config is not installed"),
])
def test_nothing_found_says_what_pkg_config_said_and_what_to_do(no_default_places, monkeypatch, tmp_path,
                                                                 pkg_config, said):
    pc = tmp_path / "pc"
    pc.mkdir()
    monkeypatch.setenv("PKG_CONFIG_PATH", str(pc))
    if pkg_config == "empty moduledir":
        (pc / "brundelquaxite.pc").write_text(f"moduledir={pc}\nName: brundelquaxite\nDescription: x\nVersion: 1\n")
    if pkg_config == "no program":
        monkeypatch.setenv("PATH", str(tmp_path / "no-programs"))
    with pytest.raises(ModuleLoadError) as raised:
        Library()
    lines = str(raised.value).split("\n")
    assert lines == ["module Brundelquaxite.so not found; looked at:", "  BQX_MODULE: not set",
                     f"  the build of this source checkout: {_locate.SOURCE_BUILD_MODULE} (no such file)",
                     said.format(pc=pc), f"To use one: {_locate.WHAT_TO_DO}."]
    assert raised.value.looked == [_locate.SOURCE_BUILD_MODULE] + (
        [f"{pc}/Brundelquaxite.so"] if pkg_config == "empty moduledir" else [])


def put_tool(path, executable=True):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n")
    path.chmod(0o755 if executable else 0o644)
    return str(path)


@pytest.mark.parametrize("present, chosen", [
    (["installed", "bin", "beside", "path"], "installed"),
    (["bin", "beside", "path"], "bin"),
    (["beside", "path"], "beside"),
    (["path"], "path"),
    (["beside not executable", "path"], "path"),
])
def test_tool_is_found_in_order_with_path_last(monkeypatch, tmp_path, present, chosen):
    # A module of an installed tree (PREFIX/lib/brundelquaxite), the package's
    # _installed.py naming another folder, and a tool on PATH.
    module_dir = tmp_path / "prefix" / "lib" / "brundelquaxite"
    module_dir.mkdir(parents=True)
    places = {"installed": module_dir.parent / "tools", "bin": tmp_path / "prefix" / "bin", "beside": module_dir,
              "beside not executable": module_dir, "path": tmp_path / "on-path"}
    made = {name: put_tool(places[name] / _locate.TOOL_FILE_NAME, executable=name != "beside not executable")
            for name in present}
    monkeypatch.setattr(_locate, "_installed", types.SimpleNamespace(MODULE_DIR="unused", TOOL_DIR="../tools"))
    monkeypatch.setenv("PATH", f"{tmp_path / 'empty'}:{places['path']}")
    assert _locate.find_tool(str(module_dir / _locate.MODULE_FILE_NAME)) == made[chosen]


@pytest.mark.parametrize("folders", [[], ["bin"], ["bin", "installed"]])
def test_tool_not_found_names_only_the_places_looked_at(monkeypatch, tmp_path, folders):
    # Places whose folder does not exist are not looked at, and not named.
    module_dir = tmp_path / "prefix" / "lib" / "brundelquaxite"
    module_dir.mkdir(parents=True)
    places = {"installed": module_dir.parent / "tools", "bin": tmp_path / "prefix" / "bin"}
    for name in folders:
        places[name].mkdir()
    monkeypatch.setattr(_locate, "_installed", types.SimpleNamespace(MODULE_DIR="unused", TOOL_DIR="../tools"))
    path = f"{tmp_path / 'empty'}:/nonexistent"
    monkeypatch.setenv("PATH", path)
    with pytest.raises(ToolError) as raised:
        _locate.find_tool(str(module_dir / _locate.MODULE_FILE_NAME))
    looked = [str(places[name] / "ecu-identify") for name in ("installed", "bin") if name in folders]
    looked.append(str(module_dir / "ecu-identify"))
    assert str(raised.value) == (f"host tool ecu-identify not found: looked at {', '.join(looked)} and on PATH "
                                 f"({path}); put it on PATH or name it with Library(tool=PATH)")
    assert raised.value.tool is None
