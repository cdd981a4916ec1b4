"""The module loaded through ctypes, as a host loads it."""

from __future__ import annotations

import array
import contextlib
import ctypes
import dataclasses
import errno
import itertools
import json
import operator
import os
import shutil
import subprocess
import tempfile
import threading
import types
from collections.abc import Iterable, Iterator, Mapping
from typing import Any, ClassVar, ContextManager, NamedTuple, Union

from . import _locate
from ._errors import BrundelquaxiteError, ConfigurationError, ModuleLoadError, ToolError
from ._locate import PathArgument
from ._reports import DiffReport, DiffSide, ExplainAll, LintReport

#: A host record: str (each character one byte, read as Latin-1) or bytes-like.
Record = Union[str, bytes, bytearray, memoryview]

CREATE_NAME = "_Create"
FIND_ECU_VARIANT_NAME = "_FindEcuVariant"
DESTROY_NAME = "_Destroy"
TRACE_ENVIRONMENT = "BQX_TRACE"

# The answer buffer's first size; it grows when an answer does not fit.
INITIAL_ANSWER_SIZE = 256
# The batch loop's output buffer: the answers of a thousand records or more.
_LOOP_OUT_SIZE = 64 * 1024
_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1
_ONE_RECORD = (str, bytes, bytearray, memoryview)


@dataclasses.dataclass(frozen=True)
class Variant:
    """One answer: the variant's ID, its name (the module's bytes read as
    Latin-1, so every byte value is one character) and the answer's bytes
    ``ID|name`` as the module wrote them."""

    id: int
    name: str
    raw: bytes

    def __str__(self) -> str:
        return self.raw.decode("latin-1")


def _variant(raw: bytes) -> Variant:
    cut = raw.find(b"|")
    if cut < 0:
        raise BrundelquaxiteError(f"the module answered {raw!r}, which is not ID|name")
    return Variant(int(raw[:cut]), raw[cut + 1:].decode("latin-1"), raw)


def _not_latin1(record: str, error: UnicodeEncodeError) -> ValueError:
    character = record[error.start]
    return ValueError(f"the record holds {character!r} (U+{ord(character):04X}) at index {error.start}, which is "
                      f"no Latin-1 character: a str record is sent as Latin-1, one byte per character; pass "
                      f"bytes for anything else (e.g. record.encode('utf-8'))")


def _record_bytes(record: Record) -> bytes:
    if isinstance(record, str):
        try:
            return record.encode("latin-1")
        except UnicodeEncodeError as error:
            raise _not_latin1(record, error) from None
    if isinstance(record, bytes):
        return record
    if isinstance(record, (bytearray, memoryview)):
        return bytes(record)
    raise TypeError(f"a record is str or bytes, not {type(record).__name__}")


#: identify_many takes records from its iterable in chunks: up to this many
#: records, and after the first chunk as many as make about this many bytes.
_CHUNK_RECORDS = 256
_CHUNK_BYTES = 4 * 1024 * 1024
_FIRST_CHUNK_RECORDS = 16
#: A chunk of str records up to this size is encoded in one step, into one
#: block (which stays below the size that the C allocator maps afresh).
_JOINED_BYTES = 64 * 1024


class _Chunk(NamedTuple):
    """Records taken from identify_many's iterable, as bytes: one block of
    them one after another (joined), or each record's own (records); and
    each one's length."""

    joined: bytes | None
    records: list[bytes] | None
    sizes: array.array[int]

    def record(self, index: int) -> bytes:
        if self.records is not None:
            return self.records[index]
        assert self.joined is not None
        at = sum(self.sizes[:index])
        return self.joined[at:at + self.sizes[index]]


def _chunk_of(records: list[Any], first: int) -> _Chunk:
    """The records as bytes (first: the place of records[0] in the
    iterable). Short str records are joined and encoded as Latin-1 in one
    step; any other records are taken one by one, which says which record
    cannot be sent, and why."""
    try:
        lengths = list(map(len, records))
    except Exception:  # a record without a length: said below
        lengths = []
    total = sum(lengths)
    if lengths and total <= _JOINED_BYTES:
        try:
            joined = "".join(records).encode("latin-1")
        except (TypeError, UnicodeEncodeError):
            pass  # not all str, or a character that Latin-1 lacks: said below
        else:
            # (a str subclass may give a length of its own making)
            if len(joined) == total:
                return _Chunk(joined, None, array.array("i", lengths))
    datas: list[bytes] = []
    append = datas.append
    for index, record in enumerate(records):
        try:
            if type(record) is str:
                try:
                    data = record.encode("latin-1")
                except UnicodeEncodeError as error:
                    raise _not_latin1(record, error) from None
            elif type(record) is bytes:
                data = record
            else:
                data = _record_bytes(record)
            if len(data) > _INT32_MAX:
                _refuse_length(data)
        except (TypeError, ValueError) as error:
            # Said with the record's place, counted from 0 as Python counts.
            raise type(error)(f"record {first + index} of the iterable: {error}") from None
        append(data)
    return _Chunk(None, datas, array.array("i", map(len, datas)))


def _chunks(records: Iterable[Record]) -> Iterator[_Chunk]:
    """The records a chunk at a time: the first few, then as many as make
    about _CHUNK_BYTES at the size of those before."""
    taken = iter(records)
    count = _FIRST_CHUNK_RECORDS
    first = 0
    while True:
        records_ = list(itertools.islice(taken, count))
        if not records_:
            return
        chunk = _chunk_of(records_, first)
        first += len(records_)
        yield chunk
        size = sum(chunk.sizes)
        count = max(1, min(_CHUNK_RECORDS, _CHUNK_BYTES * len(records_) // max(1, size)))


def _buffer_address(data: bytes) -> int:
    """Where the bytes of data lie (data must be kept while it is used)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0


_POINTER_SIZE = ctypes.sizeof(ctypes.c_void_p)


def _refuse_length(data: bytes) -> None:
    raise ValueError(f"a record of {len(data)} bytes is longer than the module accepts (2**31 - 1 bytes)")


def _algo_id(algo_id: int) -> int:
    # A bool is an int to Python, never an algorithm ID; a float or a str
    # has no exact int of its own.
    if isinstance(algo_id, bool):
        raise TypeError("an algorithm ID is an int, not bool")
    try:
        value = operator.index(algo_id)
    except TypeError:
        raise TypeError(f"an algorithm ID is an int, not {type(algo_id).__name__}") from None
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

    def __init__(self) -> None:
        self.data = b""

    def __repr__(self) -> str:
        return f"<brundelquaxite.Trace {len(self.data)} bytes, {len(self.lines)} lines>"

    @property
    def text(self) -> str:
        return self.data.decode("latin-1")

    @property
    def lines(self) -> list[str]:
        text = self.text
        if not text:
            return []
        return text[:-1].split("\n") if text.endswith("\n") else text.split("\n")


class _Module:
    """One loaded module and the state every Library on it shares: the
    algorithms Create built live in the module, once per process, so the
    first Library to open runs Create and the last to close runs Destroy."""

    _registry: ClassVar[dict[int, _Module]] = {}  # dlopen handle -> _Module
    _registry_lock: ClassVar[threading.Lock] = threading.Lock()

    def __init__(self, path: str, dll: ctypes.CDLL) -> None:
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
        # The same export without argtypes, for identify_many's loop: ctypes
        # then passes each argument by its Python type alone (an int as a C
        # int, bytes and the answer buffer as their address, the length
        # pointer as it is), which saves about a third of a call. Only an ID
        # and a length checked for the 32-bit range, bytes, the answer buffer
        # and its length pointer ever go to it.
        self.find_unchecked = self._export(FIND_ECU_VARIANT_NAME, ctypes.c_bool, None, fresh=True)
        self.find_address = ctypes.cast(self.find, ctypes.c_void_p).value
        self.batch_loop = _batch_loop()

    def _export(self, name: str, restype: Any, argtypes: tuple[Any, ...] | None, fresh: bool = False) -> Any:
        # fresh: a function object of its own (the attribute is one object,
        # shared by every lookup of the name).
        try:
            function = self.dll[name] if fresh else getattr(self.dll, name)
        except AttributeError:
            raise ModuleLoadError(f"module {self.path} does not export {name}", self.path, [self.path]) from None
        function.restype = restype
        function.argtypes = argtypes
        return function

    @classmethod
    def open(cls, path: str) -> _Module:
        try:
            dll = ctypes.CDLL(path, mode=getattr(os, "RTLD_LOCAL", 0) | getattr(os, "RTLD_NOW", 0))
        except OSError as error:
            raise ModuleLoadError(f"cannot load module {path}: {error}", path, [path]) from None
        handle: int = dll._handle
        with cls._registry_lock:
            module = cls._registry.get(handle)
            if module is None:
                module = cls(path, dll)
            if module.users == 0:
                with module.lock:
                    module.run_create()
                cls._registry[handle] = module
            module.users += 1
            return module

    def release(self) -> None:
        with self._registry_lock:
            self.users -= 1
            if self.users == 0:
                with self.lock:
                    self.destroy()
                del self._registry[self.dll._handle]

    def run_create(self) -> None:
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

    def recreate(self, trace_setting: str | None) -> None:
        """Destroy, then Create under the trace setting given (None: unset),
        so that the module reads the setting anew."""
        self.destroy()
        _set_trace_setting(trace_setting)
        self.run_create()


_loaded_batch_loop: list[Any] = []
_batch_loop_lock = threading.Lock()


def _batch_loop() -> Any:
    """identify_many's loop over a chunk of records (python/batch_loop.c),
    loaded once per process, or None where there is none or it cannot be
    loaded: identify_many then calls the module once per record."""
    with _batch_loop_lock:
        if not _loaded_batch_loop:
            path = _locate.batch_loop()
            function = None
            if path is not None:
                try:
                    function = ctypes.CDLL(path).bqx_identify_chunk
                except (OSError, AttributeError):
                    function = None
            if function is not None:
                function.restype = ctypes.c_int64
                function.argtypes = (ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                                     ctypes.c_void_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_void_p,
                                     ctypes.c_int64, ctypes.c_void_p)
            _loaded_batch_loop.append(function)
        return _loaded_batch_loop[0]


def _set_trace_setting(value: str | None) -> None:
    # os.environ passes the change on to the C environment (putenv), where
    # the module reads it.
    if value is None:
        os.environ.pop(TRACE_ENVIRONMENT, None)
    else:
        os.environ[TRACE_ENVIRONMENT] = value


class _Answer:
    """One thread's answer buffer, kept between calls."""

    __slots__ = ("size", "buffer", "length", "length_pointer", "loop_out")

    def __init__(self, size: int = INITIAL_ANSWER_SIZE) -> None:
        self.size = size
        # Any: its slices are bytes, which the stubs do not know
        self.buffer: Any = ctypes.create_string_buffer(size)
        self.length = ctypes.c_int32(size)
        self.length_pointer = ctypes.pointer(self.length)
        self.loop_out: Any = None

    def loop_buffer(self) -> Any:
        """The batch loop's output buffer: room for the answers of many
        records, and for at least one of the answer buffer's size."""
        if self.loop_out is None or len(self.loop_out) < self.size + 2:
            self.loop_out = ctypes.create_string_buffer(max(_LOOP_OUT_SIZE, self.size + 2))
        return self.loop_out

    def grow(self, needed: int) -> None:
        self.size = max(needed, 2 * self.size)
        self.buffer = ctypes.create_string_buffer(self.size)


class Library:
    """The module, loaded and created.

    ``Library(path=None)`` finds the module (path, else ``$BQX_MODULE``, else
    the module installed with the package (the wheel's own, or the CMake
    install's), else ``build/`` of the source checkout, else the module that
    pkg-config names), loads it and runs Create; ``close()`` or the end of a
    ``with`` block runs Destroy. Libraries on the same module share its
    algorithms: Destroy runs when the last of them closes. Paths may be
    ``str``, ``bytes`` or ``os.PathLike``.

    Threads: any thread may call, and each gets the serial answers. Calls
    for different algorithm IDs run side by side (ctypes lets go of the
    interpreter lock during a call); the module takes calls for one ID one at
    a time, so threads that use the same ID take turns. On short records the
    interpreter lock, not the module, bounds what threads gain (the
    package's README has measured runs). ``serialize=True`` makes every call
    take a lock shared by all Libraries on that module, for an older module
    that allows one thread at a time.

    ``tool`` names the host tool ``ecu-identify`` that the reports
    (``explain``, ``explain_all``, ``lint``, ``diff``, ``check_config``) and
    ``algorithms`` run; by default it is the one of the module's own tree.
    """

    path: str
    """The module's absolute path."""
    configuration: str
    """The configuration file beside the module, which Create reads."""

    def __init__(self, path: PathArgument | None = None, *, serialize: bool = False,
                 tool: PathArgument | None = None) -> None:
        self.path = _locate.find_module(path)
        self.configuration = _locate.configuration_beside(self.path)
        self._tool = None if tool is None else _locate.as_path(tool)
        self._module = _Module.open(self.path)
        self._lock: ContextManager[Any] = contextlib.nullcontext()
        self._serialize = serialize
        if serialize:
            self._lock = self._module.lock
        self._local = threading.local()
        self._closed = False
        self._algorithms: Mapping[int, str] | None = None

    def close(self) -> None:
        """Runs Destroy (once the last Library on this module closes)."""
        if not self._closed:
            self._closed = True
            self._module.release()

    def __enter__(self) -> Library:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<brundelquaxite.Library {self.path}{' closed' if self._closed else ''}>"

    def _check_open(self) -> None:
        if self._closed:
            raise BrundelquaxiteError(f"the Library on {self.path} is closed")

    def _answer(self) -> _Answer:
        self._check_open()
        answer: _Answer | None = getattr(self._local, "answer", None)
        if answer is None:
            answer = self._local.answer = _Answer()
        return answer

    def _find(self, algo_id: int, data: bytes, answer: _Answer) -> bytes | None:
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
                raw: bytes = answer.buffer[:needed]
                return raw
            if needed == size:
                return None
            if needed < size:
                raise BrundelquaxiteError(f"the module gave false and an answer length of {needed} bytes, "
                                          f"which fits the buffer of {size}")
            answer.grow(needed)

    def identify(self, algo_id: int, record: Record) -> Variant | None:
        """The variant the host record describes under algorithm algo_id, or
        None. A str record is encoded as Latin-1 (each character one byte).

        None also answers an algorithm ID that the configuration does not set
        up, as the module does: ``algo_id in library.algorithms`` tells the
        two apart."""
        raw = self._find(_algo_id(algo_id), _record_bytes(record), self._answer())
        return None if raw is None else _variant(raw)

    def identify_many(self, algo_id: int, records: Iterable[Record]) -> list[Variant | None]:
        """identify for each record of any iterable (not a single str or
        bytes, which is one record), as a list in order. The records are
        taken from the iterable a chunk at a time (up to 1024 records or
        1 MiB) ahead of the module's calls for them."""
        if isinstance(records, _ONE_RECORD):
            raise TypeError(f"identify_many takes an iterable of records, not one {type(records).__name__} "
                            f"record: identify(algo_id, record) asks for one, identify_many(algo_id, [record]) "
                            f"for a list of one")
        algo_id = _algo_id(algo_id)
        answer = self._answer()
        results: list[Variant | None] = []
        known: dict[bytes, Variant] = {}
        remembered = known.get
        append = results.append
        ask = self._ask_through_loop if self._module.batch_loop is not None else self._ask_one_by_one
        for chunk in _chunks(records):
            # One text per record: the answer, nothing (no answer), or the
            # byte 1 (ask again alone, with a buffer the answer fits).
            for texts, ran, done in ask(algo_id, chunk, answer):
                for index in range(ran):
                    raw = texts[index]
                    if not raw:
                        append(None)
                        continue
                    if raw == b"\1":
                        grown = self._find(algo_id, chunk.record(done + index), answer)
                        if grown is None:
                            append(None)
                            continue
                        raw = grown
                    variant = remembered(raw)
                    if variant is None:
                        variant = known[raw] = _variant(raw)
                    append(variant)
        return results

    def _ask_through_loop(self, algo_id: int, chunk: _Chunk,
                          answer: _Answer) -> Iterator[tuple[list[bytes], int, int]]:
        """The answers' texts for a chunk of records, run by the batch loop
        in as few calls as its output buffer allows: for each call, its
        texts, how many records it ran and the index of the first."""
        module = self._module
        loop = module.batch_loop
        sizes = chunk.sizes
        count = len(sizes)
        if chunk.records is None:
            assert chunk.joined is not None
            data_address = _buffer_address(chunk.joined)
            pointers: Any = None
            pointers_address = 0
        else:
            data_address = 0
            pointers = (ctypes.c_char_p * count)(*chunk.records)
            pointers_address = ctypes.addressof(pointers)
        sizes_address = sizes.buffer_info()[0]
        used = ctypes.c_int64()
        used_pointer = ctypes.byref(used)
        done = 0
        at = 0
        while done < count:
            # The answer buffer is read again for each call: asking again
            # alone may have grown it.
            size = answer.size
            out = answer.loop_buffer()
            arguments = (module.find_address, algo_id, data_address and data_address + at,
                         pointers_address and pointers_address + done * _POINTER_SIZE,
                         sizes_address + done * sizes.itemsize, count - done, size, out, len(out), used_pointer)
            if self._serialize:
                with module.lock:
                    ran: int = loop(*arguments)
            else:
                ran = loop(*arguments)
            # Each text ended by a zero byte.
            yield out[:used.value].split(b"\0"), ran, done
            if data_address:
                at += sum(sizes[done:done + ran])
            done += ran

    def _ask_one_by_one(self, algo_id: int, chunk: _Chunk,
                        answer: _Answer) -> Iterator[tuple[list[bytes], int, int]]:
        """The answers' texts for a chunk of records as the batch loop gives
        them, a call of the module each (where the batch loop is missing);
        an answer that does not fit is asked again at once, with a grown
        buffer, and never left to ask again."""
        find = self._module.find_unchecked
        if self._serialize:
            unlocked = find
            lock = self._module.lock

            def find(*arguments: Any) -> bool:
                with lock:
                    found: bool = unlocked(*arguments)
                    return found
        # The answer buffer and its size are read again only after the grown
        # buffer's path.
        buffer = answer.buffer
        size = answer.size
        length_pointer = answer.length_pointer
        # The answer length as the module reads and writes it, through a view
        # of its four bytes: an item of a view is set and read in about half
        # the time of the ctypes value.
        length = memoryview(answer.length).cast("B").cast("i")
        texts: list[bytes] = []
        text = texts.append
        joined = chunk.joined or b""
        records = chunk.records
        at = 0
        for index, count in enumerate(chunk.sizes):
            if records is not None:
                data = records[index]
            else:
                data = joined[at:at + count]
                at += count
            length[0] = size
            # The common case inline; an answer that does not fit takes the
            # general path, which grows the buffer. The module clears the
            # buffer before it writes an answer, which holds no zero byte (a
            # zero byte ends a field of the record): the answer is the
            # buffer's text up to its first zero byte, or all of it.
            if find(algo_id, data, count, buffer, length_pointer):
                text(buffer.value)
            elif length[0] == size:
                text(b"")
            else:
                grown = self._find(algo_id, data, answer)
                buffer = answer.buffer
                size = answer.size
                text(grown or b"")
        yield texts, len(texts), 0

    @contextlib.contextmanager
    def trace(self) -> Iterator[Trace]:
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

    @property
    def tool(self) -> str:
        """The host tool that the reports run (ToolError when there is none)."""
        return _locate.find_tool(self.path, self._tool)

    def _run_tool(self, arguments: list[str], stdin: bytes = b"") -> tuple[bytes, int, str]:
        tool = self.tool
        try:
            done = subprocess.run([tool, *arguments], input=stdin, capture_output=True, check=False)
        except OSError as error:
            raise ToolError(f"cannot run {tool}: {error}", tool) from None
        return done.stdout, done.returncode, done.stderr.decode("latin-1")

    def _report(self, arguments: list[str], stdin: bytes = b"") -> Any:
        """The tool's JSON report, whatever its exit status; ToolError when
        it wrote none."""
        stdout, status, stderr = self._run_tool(arguments, stdin)
        command = arguments[0] + (" --all" if arguments[1:2] == ["--all"] else "")
        if stdout.lstrip().startswith(b"{"):
            try:
                return json.loads(stdout.decode("latin-1"))
            except ValueError as error:
                raise ToolError(f"{self.tool} {command} wrote no readable JSON: {error}", self.tool, status,
                                stderr) from None
        said = stderr.strip() or f"exit status {status} and no report"
        raise ToolError(f"{self.tool} {command}: {said}", self.tool, status, stderr)

    def explain(self, algo_id: int, record: Record) -> dict[str, Any]:
        """The report of ``ecu-identify explain --json`` for this module, as a
        dict (its strings are the record's bytes read as Latin-1)."""
        data = _record_bytes(record)
        # Read from standard input, the record loses one trailing line feed:
        # the one added here.
        report: dict[str, Any] = self._report(
            ["explain", "--library", self.path, "--json", str(_algo_id(algo_id)), "-"], data + b"\n")
        return report

    def explain_all(self, record: Record) -> ExplainAll:
        """The record under every configured algorithm ID, side by side
        (``ecu-identify explain --all``): which rule set answers it and how."""
        return ExplainAll.from_json(self._report(["explain", "--all", "--library", self.path, "--json", "-"],
                                                 _record_bytes(record) + b"\n"))

    def lint(self, algo_id: int, record: Record) -> LintReport:
        """Which candidates of the record can ever be chosen under algorithm
        algo_id's rule (``ecu-identify lint``); the record's identification
        parameters are not looked at."""
        return LintReport.from_json(
            self._report(["lint", "--library", self.path, "--json", str(_algo_id(algo_id)), "-"],
                         _record_bytes(record) + b"\n"))

    def diff(self, other: Library | PathArgument, cases: Iterable[tuple[int, Record]]) -> DiffReport:
        """Every case whose answer differs between this Library's set-up
        (side A) and other (side B): another Library (its module with the
        configuration beside it) or a configuration file (this Library's
        module with that configuration). cases are (algo_id, record) pairs,
        from any iterable; they go through a temporary batch file, so a
        record may hold no line feed, carriage return or tab. Each side runs
        in a private copy, so nothing here changes. No cases give a report of
        no changes."""
        with tempfile.TemporaryDirectory(prefix="bqx-diff-") as folder:
            if isinstance(other, Library):
                side_b = ["--library", other.path]
                named: DiffSide | None = None
            else:
                configuration = os.path.abspath(_locate.as_path(other))
                if os.path.isdir(configuration):
                    raise IsADirectoryError(errno.EISDIR, "the configuration given to diff is a folder",
                                            configuration)
                if not os.path.isfile(configuration):
                    raise FileNotFoundError(errno.ENOENT, "no configuration file for diff", configuration)
                copy = os.path.join(folder, "config")
                os.mkdir(copy)
                shutil.copyfile(self.path, os.path.join(copy, os.path.basename(self.path)))
                shutil.copyfile(configuration, os.path.join(copy, _locate.CONFIGURATION_FILE_NAME))
                side_b = ["--library", os.path.join(copy, os.path.basename(self.path))]
                named = DiffSide("config", configuration)
            batch = os.path.join(folder, "cases.tsv")
            count = 0
            with open(batch, "wb") as file:
                for count, case in enumerate(cases, 1):
                    file.write(_batch_line(count - 1, case))
            if count == 0:
                # No cases, no changes: nothing for the tool to run.
                return DiffReport((DiffSide("library", self.path), named or DiffSide("library", side_b[1])), (),
                                  0, 0, 0, {"foundToOther": 0, "foundToNone": 0, "noneToFound": 0}, 0, ())
            report = DiffReport.from_json(self._report(["diff", "--library", self.path, *side_b, "--json", batch]))
        if named is not None:
            report = dataclasses.replace(report, sides=(report.sides[0], named))
        return report

    def check_config(self, path: PathArgument | None = None) -> dict[str, Any]:
        """The report of ``ecu-identify check-config --json`` on the
        configuration file path (default: the one beside this module), as a
        dict."""
        arguments = ["check-config", "--library", self.path, "--json"]
        if path is not None:
            arguments.append(_locate.as_path(path))
        report: dict[str, Any] = self._report(arguments)
        return report

    @property
    def algorithms(self) -> Mapping[int, str]:
        """The algorithm IDs the configuration sets up, each with the class
        it creates, in the order of their entries (read-only; asked of the
        host tool, which walks the configuration as the module does, once per
        Library)."""
        if self._algorithms is None:
            report = self.explain_all(b"0|0")
            self._algorithms = types.MappingProxyType({row.id: row.class_name for row in report.algorithms})
        return self._algorithms


def _batch_line(index: int, case: tuple[int, Record]) -> bytes:
    try:
        algo_id, record = case
    except (TypeError, ValueError):
        raise TypeError(f"case {index}: a case is an (algo_id, record) pair, not {case!r:.100}") from None
    data = _record_bytes(record)
    if any(byte in data for byte in b"\n\r\t"):
        raise ValueError(f"case {index}: the record holds a line feed, carriage return or tab, which a batch "
                         f"line cannot carry")
    return b"%d\t%s\n" % (_algo_id(algo_id), data)
