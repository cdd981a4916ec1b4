"""identify and identify_many: the module's answers, byte for byte, whatever
their length, from any iterable and from many threads."""

import os
import subprocess
import sys
import threading

import pytest

import brundelquaxite
from brundelquaxite import BrundelquaxiteError, Library, Variant
from brundelquaxite._library import INITIAL_ANSWER_SIZE

from conftest import generated_records, tool_batch

# Every byte value that a name or value can hold: all but 0 and the field separator "|".
EVERY_BYTE = bytes(value for value in range(1, 256) if value != ord("|"))


@pytest.mark.parametrize("algo_id, record, expected", [
    (1, "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712", Variant(7, "ECU_A", b"7|ECU_A")),
    (1, "1|IsoCode|1|2|7|A|1|IsoCode|1|9|B|1|IsoCode|1", None),
    (2, "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711", None),
    (10, "3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|SoftVersion1|0A12|"
         "SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44", Variant(31, "R_FULL", b"31|R_FULL")),
    (11, "2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2", Variant(40, "P_AB", b"40|P_AB")),
    (20, "2|DIAG|0x4021|MB_NUMBER|2129007700|2|50|M_FULL|2|DIAG|0x4021|MB_NUMBER|2129007700|51|M_DIAG|1|DIAG|"
         "0x4021", Variant(50, "M_FULL", b"50|M_FULL")),
    (11, "0|1|-2147483648|MIN|0", Variant(-2147483648, "MIN", b"-2147483648|MIN")),
    (3, "1|A|1|1|7|X|0", None),  # no algorithm 3 is configured: see test_algorithms
    (11, "", None),
    (11, "2|A|1|B", None),  # does not parse
])
def test_answers(library, algo_id, record, expected):
    assert library.identify(algo_id, record) == expected
    assert library.identify(algo_id, record.encode("latin-1")) == expected
    assert library.identify_many(algo_id, [record]) == [expected]


def test_answers_equal_the_host_tools(library, tool_path, module_path):
    cases = generated_records(seed=1, count=400)
    expected = tool_batch(tool_path, module_path, cases)
    assert [None if v is None else str(v) for v in (library.identify(*case) for case in cases)] == expected
    assert 40 < sum(answer is not None for answer in expected) < 360  # answers and none, both
    for algo_id in {algo_id for algo_id, _ in cases}:
        mine = [(i, r) for i, (a, r) in enumerate(cases) if a == algo_id]
        answers = library.identify_many(algo_id, (record for _, record in mine))
        assert [None if v is None else str(v) for v in answers] == [expected[i] for i, _ in mine]


@pytest.mark.parametrize("algo_id, record", [
    # Fiat: the ISO code's value holds every byte; the candidate's name too.
    (1, b"1|IsoCode|" + EVERY_BYTE + b"|2|7|" + EVERY_BYTE + b"|1|IsoCode|" + EVERY_BYTE + b"|9|B|1|IsoCode|x"),
    # PSA: names and values of every byte, compared as they are.
    (11, b"2|" + EVERY_BYTE[::-1] + b"|" + EVERY_BYTE + b"|\n|\r|2|9|B|3|\n|\r|" + EVERY_BYTE[::-1] + b"|"
         + EVERY_BYTE + b"|" + EVERY_BYTE + b"|x|7|" + EVERY_BYTE + b"|2|\n|\r|" + EVERY_BYTE[::-1] + b"|"
         + EVERY_BYTE),
])
def test_every_byte_value_round_trips(library, algo_id, record):
    expected = Variant(7, EVERY_BYTE.decode("latin-1"), b"7|" + EVERY_BYTE)
    text = record.decode("latin-1")
    assert [ord(c) for c in text] == list(record)
    assert library.identify(algo_id, record) == expected
    assert library.identify(algo_id, text) == expected
    assert library.identify(algo_id, bytearray(record)) == expected
    assert library.identify_many(algo_id, [text, record, memoryview(record)]) == [expected] * 3


# Answer lengths around the first buffer's size, and far beyond it.
ANSWER_LENGTHS = [1 + 2, INITIAL_ANSWER_SIZE - 1, INITIAL_ANSWER_SIZE, INITIAL_ANSWER_SIZE + 1,
                  2 * INITIAL_ANSWER_SIZE + 1, 100_000, 3_000_000]


def default_candidate(answer_length):
    """A PSA record whose only candidate expects nothing and is chosen: answer "7|N...N"."""
    name = "N" * (answer_length - 2)
    return f"0|1|7|{name}|0", Variant(7, name, b"7|" + name.encode())


@pytest.mark.parametrize("answer_length", ANSWER_LENGTHS)
def test_answers_longer_than_the_buffer_are_whole(module_path, answer_length):
    record, expected = default_candidate(answer_length)
    with Library(module_path) as library:  # a fresh answer buffer
        assert library.identify(11, record) == expected
        # and the grown buffer serves short answers as well
        assert library.identify(11, "0|1|8|S|0") == Variant(8, "S", b"8|S")
    with Library(module_path) as library:
        assert library.identify_many(11, [record, "0|1|8|S|0", record]) == [expected, Variant(8, "S", b"8|S"),
                                                                            expected]


def test_identify_many_survives_an_iterator_that_grows_the_buffer(module_path):
    # The iterator asks for a long answer on the same thread before each
    # record, so the thread's answer buffer grows under the running loop.
    long_record, long_answer = default_candidate(3 * INITIAL_ANSWER_SIZE)
    short = [("0|1|8|S|0", Variant(8, "S", b"8|S")), ("2|A|1|B", None), (long_record, long_answer)]
    with Library(module_path) as library:
        def records():
            for growth, (record, _) in enumerate(short * 3):
                assert library.identify(11, default_candidate(2 * INITIAL_ANSWER_SIZE * (growth + 2))[0])
                yield record
        assert library.identify_many(11, records()) == [expected for _, expected in short * 3]


def test_serialized_identify_many_takes_the_module_lock(module_path):
    cases = [record for algo_id, record in generated_records(seed=5, count=100) if algo_id == 11]
    with Library(module_path) as plain, Library(module_path, serialize=True) as serialized:
        expected = plain.identify_many(11, cases)
        answers = []
        with serialized._module.lock:
            waiting = threading.Thread(target=lambda: answers.append(serialized.identify_many(11, cases)))
            waiting.start()
            waiting.join(0.3)
            assert waiting.is_alive() and not answers, "identify_many ran while another call held the lock"
        waiting.join()
        assert answers == [expected]


def mixed_kinds(records):
    """The records as every kind of record identify_many takes, in turn."""
    kinds = (lambda r: r, lambda r: r.encode("latin-1"), lambda r: bytearray(r.encode("latin-1")),
             lambda r: memoryview(r.encode("latin-1")))
    return [kinds[k % len(kinds)](record) for k, record in enumerate(records)]


@pytest.mark.parametrize("way", ["batch loop", "one call per record"])
@pytest.mark.parametrize("kinds", ["str", "mixed"])
def test_identify_many_answers_as_identify_does(module_path, monkeypatch, way, kinds):
    # Answers of 2 to 5 000 bytes (longer than the first answer buffer, and
    # so many long ones that the loop's output fills and it runs again),
    # none, ambiguous; chunks of every size; records of every kind.
    cases = [record for algo_id, record in generated_records(seed=9, count=3000, long_names=True)
             if algo_id == 11]
    cases += ["0|1|7|A|0", "2|A|1|B", ""] * 300
    # answers as long as their records, many in a row: more than one output of the loop
    cases += [f"0|1|{k}|{'N' * 2000}|0" for k in range(200)]
    records = cases if kinds == "str" else mixed_kinds(cases)
    with Library(module_path) as single:
        expected = [single.identify(11, record) for record in cases]
    assert {v is None for v in expected} == {True, False}
    with Library(module_path) as library:  # a fresh answer buffer
        if way == "batch loop":
            assert library._module.batch_loop is not None, "the batch loop was not found beside the package"
            # an output buffer that holds few answers: the loop runs again and again in a chunk
            monkeypatch.setattr(brundelquaxite._library, "_LOOP_OUT_SIZE", 3000)
        else:
            monkeypatch.setattr(library._module, "batch_loop", None)
        assert library.identify_many(11, records) == expected
        assert library.identify_many(11, iter(records)) == expected
        # a record that cannot be sent, far into the iterable: named by its place there
        with pytest.raises(ValueError, match=r"^record 600 of the iterable: .*U\+20AC\) at index 6"):
            library.identify_many(11, records[:600] + ["0|1|7|\u20ac|0"] + records[600:])
        with pytest.raises(TypeError, match="^record 900 of the iterable: a record is str or bytes, not int"):
            library.identify_many(11, iter(records[:900] + [42]))


def test_identify_many_reads_a_str_subclass_by_its_text(library):
    class Lengthy(str):
        def __len__(self):
            return 3

    records = [Lengthy("0|1|7|A|0"), "0|1|8|B|0", Lengthy("0|1|9|C|0")]
    assert library.identify_many(11, records) == [library.identify(11, str(r)) for r in records]


def test_identify_many_takes_any_iterable(library):
    cases = [record for algo_id, record in generated_records(seed=2, count=200) if algo_id == 11]
    expected = [library.identify(11, record) for record in cases]
    assert library.identify_many(11, iter(cases)) == expected
    assert library.identify_many(11, tuple(r.encode("latin-1") for r in cases)) == expected
    assert library.identify_many(11, (r for r in cases)) == expected
    assert library.identify_many(11, []) == []


def test_identify_many_takes_a_pandas_series(library):
    pandas = pytest.importorskip("pandas")
    records = pandas.Series(["0|1|7|A|0", "2|A|1|B", "0|1|8|B|0"], index=[10, 20, 30])
    assert library.identify_many(11, records) == [Variant(7, "A", b"7|A"), None, Variant(8, "B", b"8|B")]


@pytest.mark.parametrize("algo_id, record, error, match", [
    # an ID is an int: not a bool (which Python counts as one), a float or a str
    ("11", "0|1|7|A|0", TypeError, "an algorithm ID is an int, not str"),
    (11.0, "0|1|7|A|0", TypeError, "an algorithm ID is an int, not float"),
    (True, "0|1|7|A|0", TypeError, "an algorithm ID is an int, not bool"),
    (False, "0|1|7|A|0", TypeError, "an algorithm ID is an int, not bool"),
    (2**31, "0|1|7|A|0", ValueError, "outside the 32-bit range"),
    (-(2**31) - 1, "0|1|7|A|0", ValueError, "outside the 32-bit range"),
    # not one Latin-1 byte: said where, and what to do
    (11, "0|1|7|\u20ac|0", ValueError, r"'\u20ac' \(U\+20AC\) at index 6, .*pass bytes"),
    (11, "\U0001f600", ValueError, r"U\+1F600\) at index 0, .*pass bytes"),
    (11, 42, TypeError, "a record is str or bytes, not int"),
    (11, None, TypeError, "a record is str or bytes, not NoneType"),
])
def test_arguments_the_module_cannot_take_are_refused(library, algo_id, record, error, match):
    with pytest.raises(error, match=match):
        library.identify(algo_id, record)
    with pytest.raises(error, match=match):
        library.identify_many(algo_id, ["0|1|7|A|0", record])


@pytest.mark.parametrize("one_record", ["0|1|7|A|0", b"0|1|7|A|0", bytearray(b"0|1|7|A|0"),
                                        memoryview(b"0|1|7|A|0"), ""])
def test_identify_many_refuses_a_single_record(library, one_record):
    # Iterating a str or bytes would ask for each character or byte value.
    with pytest.raises(TypeError, match="identify_many takes an iterable of records, not one"):
        library.identify_many(11, one_record)


def test_largest_and_smallest_algorithm_ids_reach_the_module(library):
    # Not configured, so no answer; what matters is that no ID is cut to 32 bits silently.
    assert library.identify(2**31 - 1, "0|1|7|A|0") is None
    assert library.identify(-(2**31), "0|1|7|A|0") is None


def run_threads(count, work):
    results = [None] * count
    errors = []
    start = threading.Barrier(count)

    def run(index):
        try:
            start.wait()
            results[index] = work(index)
        except BaseException as error:  # noqa: BLE001 - handed to the test
            errors.append(error)

    threads = [threading.Thread(target=run, args=(index,)) for index in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors
    return results


def test_threads_at_once_get_the_serial_answers(library):
    cases = generated_records(seed=3, count=300, long_names=True)
    serial = [library.identify(*case) for case in cases]
    by_algo = {}
    for index, (algo_id, record) in enumerate(cases):
        by_algo.setdefault(algo_id, []).append((index, record))

    def work(index):
        mine = cases[index::2] + cases[: index % 7]  # each thread its own order and mix
        single = [library.identify(*case) for case in reversed(mine)][::-1]
        algo_id = (1, 2, 10, 11, 20)[index % 5]
        many = library.identify_many(algo_id, [record for _, record in by_algo[algo_id]])
        return mine, single, algo_id, many

    for mine, single, algo_id, many in run_threads(8, work):
        assert single == [serial[cases.index(case)] for case in mine]
        assert many == [serial[index] for index, _ in by_algo[algo_id]]


def test_threads_at_once_without_serializing(module_path, tmp_path):
    """Calls from many threads at once, with no lock in Python: the module
    itself must allow it. Run in a child process, so that a crash is a failure
    of this test alone."""
    program = f"""
import sys, threading
sys.path.insert(0, {os.path.dirname(os.path.dirname(os.path.abspath(brundelquaxite.__file__)))!r})
sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
from brundelquaxite import Library
from conftest import generated_records
cases = generated_records(seed=4, count=300, long_names=True)
with Library({module_path!r}, serialize=False) as library:
    serial = [library.identify(*case) for case in cases]
    wrong = []
    def work(k):
        for round in range(5):
            for case, expected in list(zip(cases, serial))[k::3]:
                if library.identify(*case) != expected:
                    wrong.append(case)
    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    [t.start() for t in threads]
    [t.join() for t in threads]
print(len(wrong), "wrong")
"""
    errors = tmp_path / "stderr"
    with open(errors, "wb") as stderr:  # the module's trace may be large
        done = subprocess.run([sys.executable, "-c", program], stdout=subprocess.PIPE, stderr=stderr, text=True,
                              timeout=600, check=False)
    ended = f"killed by signal {-done.returncode}" if done.returncode < 0 else f"exit status {done.returncode}"
    assert done.returncode == 0, f"{ended}; the end of its standard error: {errors.read_bytes()[-300:]!r}"
    assert done.stdout.strip() == "0 wrong"


def test_closed_library_refuses_calls(module_path):
    library = Library(module_path)
    library.close()
    library.close()  # harmless
    for call in (lambda: library.identify(11, "0|1|7|A|0"), lambda: library.identify_many(11, []),
                 lambda: library.trace().__enter__()):
        with pytest.raises(BrundelquaxiteError, match="closed"):
            call()
