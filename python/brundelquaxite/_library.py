"""The module loaded through ctypes, as a host loads it."""

import contextlib
import ctypes
import dataclasses
import json
import operator
import os
import subprocess
import tempfile
import threading

from . import _locate
from ._errors import BrundelquaxiteError, ConfigurationError, ModuleLoadError, ToolError

CREATE_NAME = "_Create"
FIND_ECU_VARIANT_NAME = "_FindEcuVariant"
DESTROY_NAME = "_Destroy"
TRACE_ENVIRONMENT = "BQX_TRACE"

# The answer buffer's first size; it grows when an answer does not fit.
INITIAL_ANSWER_SIZE = 256
_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1


@dataclasses.dataclass(frozen=True)
class Variant:
    """One answer: the variant's ID, its name (the module's bytes read as
    Latin-1, so every byte value is one character) and the answer's bytes
    ``ID|name`` as the module wrote them."""

    id: int
    name: str
    raw: bytes

    def __str__(self):
        return self.raw.decode("latin-1")


def _variant(raw):
    cut = raw.find(b"|")
    if cut < 0:
        raise BrundelquaxiteError(f"the module answered {raw!r}, which is not ID|name")
    return Variant(int(raw[:cut]), raw[cut + 1:].decode("latin-1"), raw)


def _record_bytes(record):
    if isinstance(record, str):
        return record.encode("latin-1")
    if isinstance(record, bytes):
        return record
    if isinstance(record, (bytearray, memoryview)):
        return bytes(record)
    raise TypeError(f"a record is str or bytes, not {type(record).__name__}")


def _refuse_length(data):
    raise ValueError(f"a record of {len(data)} bytes is longer than the module accepts (2**31 - 1 bytes)")


def _algo_id(algo_id):
    value = operator.index(algo_id)
    if not _INT32_MIN <= value <= _INT32_MAX:
        raise ValueError(f"algorithm ID {value} is outside the 32-bit range")
    return value


class Trace:
    """What the module traced inside one ``Library.trace()`` block, filled in
    when the block ends.

    The module writes its messages one after another with nothing between
    them (a call writes "FindEcuVariant input:", the record and a line feed as
    three messages), and a file keeps no boundaries, so the messages
    themselves cannot be told apart afterwards. What is kept:

    - ``data``: every byte written, in order;
    - ``text``: the same read as Latin-1;
    - ``lines``: ``text`` cut at each line feed, without the line feeds (a
      final line feed ends the last line and adds no empty one). A record or
      name holding a line feed spans two lines.
    """

    def __init__(self):
        self.data = b""

    def __repr__(self):
        return f"<brundelquaxite.Trace {len(self.data)} bytes, {len(self.lines)} lines>"

    @property
    def text(self):
        return self.data.decode("latin-1")

    @property
    def lines(self):
        text = self.text
        if not text:
            return []
        return text[:-1].split("\n") if text.endswith("\n") else text.split("\n")


class _Module:
    """One loaded module and the state every Library on it shares: the
    algorithms Create built live in the module, once per process, so the
    first Library to open runs Create and the last to close runs Destroy."""

    _registry = {}  # dlopen handle -> _Module
    _registry_lock = threading.Lock()

    def __init__(self, path, dll):
        self.path = path
        self.dll = dll
        self.users = 0
        # Held around every call while the module allows one thread at a time.
        self.lock = threading.Lock()
        self.create = self._export(CREATE_NAME, ctypes.c_int32, ())
        self.find = self._export(FIND_ECU_VARIANT_NAME, ctypes.c_bool,
                                 (ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p,
                                  ctypes.POINTER(ctypes.c_int32)))
        self.destroy = self._export(DESTROY_NAME, None, ())

    def _export(self, name, restype, argtypes):
        try:
            function = getattr(self.dll, name)
        except AttributeError:
            raise ModuleLoadError(f"module {self.path} does not export {name}", self.path, [self.path]) from None
        function.restype = restype
        function.argtypes = argtypes
        return function

    @classmethod
    def open(cls, path):
        try:
            dll = ctypes.CDLL(path, mode=getattr(os, "RTLD_LOCAL", 0) | getattr(os, "RTLD_NOW", 0))
        except OSError as error:
            raise ModuleLoadError(f"cannot load module {path}: {error}", path, [path]) from None
        with cls._registry_lock:
            module = cls._registry.get(dll._handle)
            if module is None:
                module = cls(path, dll)
            if module.users == 0:
                with module.lock:
                    module.run_create()
                cls._registry[dll._handle] = module
            module.users += 1
            return module

    def release(self):
        with self._registry_lock:
            self.users -= 1
            if self.users == 0:
                with self.lock:
                    self.destroy()
                del self._registry[self.dll._handle]

    def run_create(self):
        if self.create() != 0:
            return
        self.destroy()
        configuration = _locate.configuration_beside(self.path)
        if not os.path.exists(configuration):
            why = "configuration file " + configuration + " not found"
        elif os.path.isfile(configuration) and os.path.getsize(configuration) == 0:
            why = configuration + " is empty"
        elif not os.access(configuration, os.R_OK):
            why = configuration + " cannot be read"
        else:
            why = configuration + " holds no usable algorithm entry"
        raise ConfigurationError(f"module {self.path} configured no algorithm: {why}", self.path, configuration)

    def recreate(self, trace_setting):
        """Destroy, then Create under the trace setting given (None: unset),
        so that the module reads the setting anew."""
        self.destroy()
        _set_trace_setting(trace_setting)
        self.run_create()


def _set_trace_setting(value):
    # os.environ passes the change on to the C environment (putenv), where
    # the module reads it.
    if value is None:
        os.environ.pop(TRACE_ENVIRONMENT, None)
    else:
        os.environ[TRACE_ENVIRONMENT] = value


class _Answer:
    """One thread's answer buffer, kept between calls."""

    __slots__ = ("size", "buffer", "length", "length_pointer")

    def __init__(self, size=INITIAL_ANSWER_SIZE):
        self.size = size
        self.buffer = ctypes.create_string_buffer(size)
        self.length = ctypes.c_int32(size)
        self.length_pointer = ctypes.pointer(self.length)

    def grow(self, needed):
        self.size = max(needed, 2 * self.size)
        self.buffer = ctypes.create_string_buffer(self.size)


class Library:
    """The module, loaded and created.

    ``Library(path=None)`` finds the module (path, else ``$BQX_MODULE``, else
    the installed module, else ``build/`` of the source checkout, else the
    module that pkg-config names), loads it and runs Create; ``close()`` or
    the end of a ``with`` block runs Destroy. Libraries on the same module
    share its algorithms: Destroy runs when the last of them closes.

    The module takes calls from any number of threads at once, so by default
    calls run side by side; ``serialize=True`` makes every call take a lock
    shared by all Libraries on that module, for an older module that allows
    one thread at a time.

    ``tool`` names the host tool ``ecu-identify`` for ``explain`` and
    ``check_config``; by default it is the one of the module's own tree.
    """

    def __init__(self, path=None, *, serialize=False, tool=None):
        self.path = _locate.find_module(path)
        self.configuration = _locate.configuration_beside(self.path)
        self._tool = tool
        self._module = _Module.open(self.path)
        self._lock = self._module.lock if serialize else contextlib.nullcontext()
        self._local = threading.local()
        self._closed = False

    def close(self):
        """Runs Destroy (once the last Library on this module closes)."""
        if not self._closed:
            self._closed = True
            self._module.release()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __repr__(self):
        return f"<brundelquaxite.Library {self.path}{' closed' if self._closed else ''}>"

    def _check_open(self):
        if self._closed:
            raise BrundelquaxiteError(f"the Library on {self.path} is closed")

    def _answer(self):
        self._check_open()
        answer = getattr(self._local, "answer", None)
        if answer is None:
            answer = self._local.answer = _Answer()
        return answer

    def _find(self, algo_id, data, answer):
        """One FindEcuVariant; the raw answer or None. An answer that does not
        fit makes the module store its length and give false; the buffer then
        grows to that length and the question is asked again."""
        if len(data) > _INT32_MAX:
            _refuse_length(data)
        while True:
            size = answer.size
            answer.length.value = size
            with self._lock:
                found = self._module.find(algo_id, data, len(data), answer.buffer, answer.length_pointer)
            needed = answer.length.value
            if found:
                return answer.buffer[:needed]
            if needed == size:
                return None
            if needed < size:
                raise BrundelquaxiteError(f"the module gave false and an answer length of {needed} bytes, "
                                          f"which fits the buffer of {size}")
            answer.grow(needed)

    def identify(self, algo_id, record):
        """The variant the host record describes under algorithm algo_id, or
        None. A str record is encoded as Latin-1 (each character one byte)."""
        raw = self._find(_algo_id(algo_id), _record_bytes(record), self._answer())
        return None if raw is None else _variant(raw)

    def identify_many(self, algo_id, records):
        """identify for each record of any iterable, as a list in order."""
        algo_id = _algo_id(algo_id)
        answer = self._answer()
        find = self._module.find
        lock = self._lock
        length = answer.length
        length_pointer = answer.length_pointer
        known = {}
        results = []
        append = results.append
        for record in records:
            data = record.encode("latin-1") if type(record) is str else _record_bytes(record)
            size = answer.size
            length.value = size
            if len(data) > _INT32_MAX:
                _refuse_length(data)
            # The common case inline; an answer that does not fit takes the
            # general path, which grows the buffer.
            with lock:
                found = find(algo_id, data, len(data), answer.buffer, length_pointer)
            if found:
                raw = answer.buffer[:length.value]
            elif length.value == size:
                append(None)
                continue
            else:
                raw = self._find(algo_id, data, answer)
                if raw is None:
                    append(None)
                    continue
            variant = known.get(raw)
            if variant is None:
                variant = known[raw] = _variant(raw)
            append(variant)
        return results

    @contextlib.contextmanager
    def trace(self):
        """Captures the module's trace of the calls inside the block (from any
        thread of this process) into the Trace it yields.

        The module reads BQX_TRACE when it loads and at each Create: the block
        points it at a private file and runs Destroy and Create, and at its
        end restores BQX_TRACE as it was and runs Destroy and Create again.
        What that first Create traces is not part of the capture. Calls from
        other threads must not be running while the block starts or ends."""
        self._check_open()
        capture = Trace()
        handle, path = tempfile.mkstemp(prefix="bqx-trace-", suffix=".txt")
        os.close(handle)
        path = os.path.abspath(path)
        previous = os.environ.get(TRACE_ENVIRONMENT)
        try:
            with self._module.lock:
                try:
                    self._module.recreate(path)
                except BaseException:
                    _set_trace_setting(previous)
                    raise
                start = os.path.getsize(path)
            try:
                yield capture
            finally:
                with self._module.lock:
                    self._module.recreate(previous)
                with open(path, "rb") as captured:
                    captured.seek(start)
                    capture.data = captured.read()
        finally:
            os.unlink(path)

    # ------------------------------------------------------------------
    # The reports of the host tool

    def tool(self):
        """The host tool that explain and check_config run."""
        return _locate.find_tool(self.path, self._tool)

    def _report(self, arguments, stdin=b""):
        tool = self.tool()
        try:
            done = subprocess.run([tool, *arguments], input=stdin, capture_output=True, check=False)
        except OSError as error:
            raise ToolError(f"cannot run {tool}: {error}", tool) from None
        stderr = done.stderr.decode("latin-1")
        if done.stdout.lstrip().startswith(b"{"):
            try:
                return json.loads(done.stdout.decode("latin-1"))
            except ValueError as error:
                raise ToolError(f"{tool} {arguments[0]} wrote no readable JSON: {error}", tool, done.returncode,
                                stderr) from None
        said = stderr.strip() or f"exit status {done.returncode} and no report"
        raise ToolError(f"{tool} {arguments[0]}: {said}", tool, done.returncode, stderr)

    def explain(self, algo_id, record):
        """The report of ``ecu-identify explain --json`` for this module, as a
        dict (its strings are the record's bytes read as Latin-1)."""
        data = _record_bytes(record)
        # Read from standard input, the record loses one trailing line feed:
        # the one added here.
        return self._report(["explain", "--library", self.path, "--json", str(_algo_id(algo_id)), "-"],
                            data + b"\n")

    def check_config(self, path=None):
        """The report of ``ecu-identify check-config --json`` on the
        configuration file path (default: the one beside this module), as a
        dict."""
        arguments = ["check-config", "--library", self.path, "--json"]
        if path is not None:
            arguments.append(os.fspath(path))
        return self._report(arguments)
