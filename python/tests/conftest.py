"""Fixtures: the built module, copies of it in folders of their own, the host
tool as a reference, and generated host records."""

import ctypes
import os
import random
import shutil
import subprocess

import pytest

import brundelquaxite
from brundelquaxite import Library, _locate

# BQX_TEST_PACKAGE_DIR: the suite runs against the package installed there
# (scripts/test.d/35-python.sh: from the wheel, in a virtual environment),
# not the source tree's.
if os.environ.get("BQX_TEST_PACKAGE_DIR"):
    assert os.path.dirname(os.path.abspath(brundelquaxite.__file__)) == os.environ["BQX_TEST_PACKAGE_DIR"], \
        f"the tests import {brundelquaxite.__file__}, not the package in {os.environ['BQX_TEST_PACKAGE_DIR']}"

ALGO_IDS = (1, 2, 10, 11, 20)
# Parameter names the shipped configuration makes the algorithms look up, and one that none does.
NAMES = ("IsoCode", "DiagVersion", "SoftVersion1", "SoftVersion2", "DIAG", "MB_NUMBER", "A")


@pytest.fixture(scope="session")
def module_path():
    """The built module: $BQX_MODULE (scripts/test.d/35-python.sh sets it), else build/ of this checkout."""
    path = os.path.abspath(os.environ.get(_locate.MODULE_ENVIRONMENT) or _locate.SOURCE_BUILD_MODULE or "build")
    assert os.path.isfile(path), f"no built module at {path}; build first (bash scripts/test.d/10-unit.sh)"
    return path


@pytest.fixture(scope="session")
def build_dir(module_path):
    return os.path.dirname(module_path)


@pytest.fixture(scope="session")
def tool_path(build_dir):
    path = os.path.join(build_dir, _locate.TOOL_FILE_NAME)
    assert os.access(path, os.X_OK), f"no built host tool at {path}"
    return path


@pytest.fixture(scope="session")
def shipped_configuration(build_dir):
    with open(os.path.join(build_dir, _locate.CONFIGURATION_FILE_NAME), "rb") as file:
        return file.read()


@pytest.fixture
def library(module_path):
    with Library(module_path) as opened:
        yield opened


@pytest.fixture
def module_copy(tmp_path, module_path, shipped_configuration):
    """make(configuration=shipped, folder=None): a copy of the module in a
    folder of its own (a module of its own for the loader, with state of its
    own), with the configuration bytes beside it (None: no configuration)."""
    made = []

    def make(configuration=shipped_configuration, folder=None):
        folder = tmp_path / (folder or f"copy{len(made)}")
        folder.mkdir(parents=True, exist_ok=True)
        copy = folder / _locate.MODULE_FILE_NAME
        shutil.copyfile(module_path, copy)
        if configuration is not None:
            (folder / _locate.CONFIGURATION_FILE_NAME).write_bytes(configuration)
        made.append(copy)
        return str(copy)

    return make


def raw_find(path, algo_id, record):
    """FindEcuVariant called directly on the loaded module at path, no Create
    before it: what the module's state gives now."""
    module = ctypes.CDLL(path, mode=os.RTLD_LOCAL | os.RTLD_NOW)
    find = module._FindEcuVariant
    find.restype = ctypes.c_bool
    find.argtypes = (ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p,
                     ctypes.POINTER(ctypes.c_int32))
    buffer = ctypes.create_string_buffer(4096)
    length = ctypes.c_int32(4096)
    return buffer[:length.value] if find(algo_id, record, len(record), buffer, ctypes.byref(length)) else None


def tool_batch(tool, module, cases):
    """The host tool's answers ("ID|name" or None) to (algo_id, record) cases, in one --batch run: the last
    field of each case's line (lines that are comments or hold no tab, such as a summary, are not cases)."""
    lines = b"".join(b"%d\t%s\n" % (algo_id, record.encode("latin-1")) for algo_id, record in cases)
    done = subprocess.run([tool, "--library", module, "--buffer-size", str(1 << 20), "--batch", "-"], input=lines,
                          capture_output=True, check=False)
    assert done.returncode in (0, 1), done.stderr[-500:]
    answers = [line.rsplit(b"\t", 1)[1].decode("latin-1") for line in done.stdout.splitlines()
               if b"\t" in line and not line.startswith(b"#")]
    assert len(answers) == len(cases), done.stdout[-500:]
    return [None if answer == "-" else answer for answer in answers]


def generated_records(seed, count, long_names=False):
    """(algo_id, record) pairs of the host-record shape, with few names and
    values so that every outcome occurs: chosen, ambiguous, none."""
    rng = random.Random(seed)
    cases = []
    for index in range(count):
        algo_id = ALGO_IDS[index % len(ALGO_IDS)]
        ident = [(rng.choice(NAMES), str(rng.randrange(2))) for _ in range(1 + rng.randrange(3))]
        fields = [str(len(ident))] + [part for pair in ident for part in pair]
        candidates = 1 + rng.randrange(4)
        fields.append(str(candidates))
        for number in range(1, candidates + 1):
            name = f"V{number}" + ("x" * rng.choice((0, 300, 5000)) if long_names else "")
            expected = [(rng.choice(NAMES), str(rng.randrange(2))) for _ in range(rng.randrange(4))]
            fields += [str(number), name, str(len(expected))] + [part for pair in expected for part in pair]
        cases.append((algo_id, "|".join(fields)))
    return cases
