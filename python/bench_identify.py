"""Time per record of identify in a loop, of identify_many, and of the host
tool's --batch, on the same generated records (100 000 by default), against
a plain C loop over them (bench/raw_loop.c: the records in memory, one
answer buffer); then threads: the records under one algorithm ID, and under
different IDs, on one thread and on several at once.

    /usr/bin/python3 python/bench_identify.py [--records N] [--module PATH] [--raw-loop PATH] [--threads N]

The C loop is the build's bench/bqx_raw_loop beside the module unless
--raw-loop names it; without one its rows are left out.

Each way runs seven times and the fastest counts (the whole processes ten
times, in turn with the C loop's). Standard error goes to
/dev/null while the clock runs, for the module and the tool alike, so that
wherever the module's trace is written costs the same."""

import argparse
import contextlib
import ctypes
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brundelquaxite  # noqa: E402  (from this source tree)

ALGO_IDS = (1, 10, 11, 20, 2)
NAMES = ("IsoCode", "DiagVersion", "SoftVersion1", "SoftVersion2", "DIAG", "MB_NUMBER", "Extra")


def records(count, seed=20261223):
    """(algo_id, record) pairs: 1 to 3 identification parameters, 2 to 6
    candidates of 0 to 3 expected parameters each; about 100 to 250 bytes."""
    rng = random.Random(seed)
    cases = []
    for index in range(count):
        ident = [(rng.choice(NAMES), str(rng.randrange(3))) for _ in range(1 + rng.randrange(3))]
        fields = [str(len(ident))] + [part for pair in ident for part in pair]
        candidates = 2 + rng.randrange(5)
        fields.append(str(candidates))
        for number in range(candidates):
            expected = [(rng.choice(NAMES), str(rng.randrange(3))) for _ in range(rng.randrange(4))]
            fields += [str(100 + number), f"VARIANT_{number}", str(len(expected))]
            fields += [part for pair in expected for part in pair]
        cases.append((ALGO_IDS[index % len(ALGO_IDS)], "|".join(fields)))
    return cases


@contextlib.contextmanager
def quiet_stderr():
    sys.stderr.flush()
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(null)


def raw_loop_seconds(command, count, found):
    """The C loop's fastest round in seconds, as it reports it (key=value
    words), after checking that it ran every case and found as many."""
    said = dict(word.split("=", 1) for word in subprocess.run(command, stdout=subprocess.PIPE, check=True,
                                                              text=True).stdout.split())
    assert (int(said["cases"]), int(said["found"])) == (count, found), f"the raw C loop says {said}"
    return float(said["total_s"])


def fastest(run, rounds=7):
    best = None
    result = None
    for _ in range(rounds):
        with quiet_stderr():
            start = time.perf_counter()
            result = run()
            elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def on_threads(groups):
    """identify_many of each (library, algo_id, records) group on a thread
    of its own, all started at once; the answers in group order."""
    answers = [None] * len(groups)
    start = threading.Barrier(len(groups))

    def run(index):
        library, algo_id, records_ = groups[index]
        start.wait()
        answers[index] = library.identify_many(algo_id, records_)

    threads = [threading.Thread(target=run, args=(index,)) for index in range(len(groups))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return answers


def padded(record, size):
    """The record with one more identification parameter, "Pad", of size
    bytes, which no rule looks up: the module's work per record grows, the
    Python side's does not."""
    count, rest = record.split("|", 1)
    return f"{int(count) + 1}|Pad|{'x' * size}|{rest}"


def threads_table(library, records_, count, copies=()):
    """One ID (11) for every record, one ID per thread (count IDs), and
    with copies (Libraries on copies of the module, which share nothing)
    ID 11 on a copy per thread: the same records on one thread, then split
    over count threads."""
    share = len(records_) // count
    chunks = [records_[k * share:(k + 1) * share] for k in range(count)]
    ids = [(1, 10, 11, 20)[k % 4] for k in range(count)]
    modes = [(f"one ID (11) for all {share * count} records", [(library, 11, chunk) for chunk in chunks]),
             (f"{count} threads, each its own ID ({', '.join(map(str, ids))}), {share} records each",
              [(library, algo_id, chunk) for algo_id, chunk in zip(ids, chunks)])]
    if copies:
        modes.append((f"{count} threads, each its own copy of the module, ID 11, {share} records each",
                      [(copy, 11, chunk) for copy, chunk in zip(copies, chunks)]))
    for name, groups in modes:
        serial, expected = fastest(lambda: [lib.identify_many(algo_id, rs) for lib, algo_id, rs in groups])
        parallel, answers = fastest(lambda: on_threads(groups))
        assert answers == expected, "threads answer otherwise"
        print(f"| {name} | {serial:.3f} | {parallel:.3f} | {serial / parallel:.2f}x |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=100_000)
    parser.add_argument("--module", help="the module (default: as Library() finds it)")
    parser.add_argument("--raw-loop", help="the plain C loop (default: bench/bqx_raw_loop beside the module)")
    parser.add_argument("--threads", type=int, default=4, help="threads for the threads table (0: leave it out)")
    arguments = parser.parse_args()
    cases = records(arguments.records)
    by_algo = {}
    for algo_id, record in cases:
        by_algo.setdefault(algo_id, []).append(record)

    with quiet_stderr():  # Create traces the configuration
        library = brundelquaxite.Library(arguments.module)
    with library:
        tool = library.tool
        # The bare ctypes call, for the floor below the wrapper: the binding
        # identify_many calls, and the one with argtypes declared that
        # identify calls.
        def bare_ctypes(find):
            buffer = ctypes.create_string_buffer(256)
            length = ctypes.c_int32()
            pointer = ctypes.pointer(length)
            for algo_id, record in cases:
                length.value = 256
                data = record.encode("latin-1")
                find(algo_id, data, len(data), buffer, pointer)

        loop, answers = fastest(lambda: [library.identify(algo_id, record) for algo_id, record in cases])
        many, grouped = fastest(lambda: {a: library.identify_many(a, rs) for a, rs in by_algo.items()})
        bare, _ = fastest(lambda: bare_ctypes(library._module.find_unchecked))
        bare_declared, _ = fastest(lambda: bare_ctypes(library._module.find))

    found = sum(v is not None for v in answers)
    assert [str(v) for a in by_algo for v in grouped[a]] == [str(answers[i]) for a in by_algo
                                                              for i in range(len(cases)) if cases[i][0] == a]
    raw_loop = arguments.raw_loop or os.path.join(os.path.dirname(library.path), "bench", "bqx_raw_loop")
    with tempfile.NamedTemporaryFile("wb", suffix=".tsv", delete=False) as batch:
        batch.write(b"".join(b"%d\t%s\n" % (a, r.encode("latin-1")) for a, r in cases))
    try:
        # The tool's output goes to a file, as a batch's results usually do
        # (a pipe would time this program's reading along).
        output = tempfile.TemporaryFile()

        def tool_run():
            output.seek(0)
            output.truncate()
            return subprocess.run([tool, "--library", library.path, "--batch", batch.name], stdout=output,
                                  check=False)

        raw = raw_whole = None
        if os.access(raw_loop, os.X_OK):
            raw = raw_loop_seconds([raw_loop, "--rounds", "10", library.path, batch.name], len(cases), found)
            # The whole processes, the tool's and the C loop's in turn, each
            # the fastest of ten: a run on a shared machine is slowed now and
            # then for a moment, which the other's runs then share.
            batch_time = raw_whole = None
            for _ in range(10):
                tool_seconds, done = fastest(tool_run, rounds=1)
                raw_seconds, _ = fastest(lambda: raw_loop_seconds(
                    [raw_loop, "--rounds", "1", library.path, batch.name], len(cases), found), rounds=1)
                batch_time = tool_seconds if batch_time is None else min(batch_time, tool_seconds)
                raw_whole = raw_seconds if raw_whole is None else min(raw_whole, raw_seconds)
        else:
            batch_time, done = fastest(tool_run)
        output.seek(0)
        tool_output = output.read()
        output.close()
    finally:
        os.unlink(batch.name)
    # The answer ends each case's line; a summary line holds no tab.
    tool_answers = [line.rsplit(b"\t", 1)[1].decode("latin-1") for line in tool_output.splitlines()
                    if b"\t" in line and not line.startswith(b"#")]
    assert tool_answers == ["-" if v is None else str(v) for v in answers], "the tool answers otherwise"

    size = sum(len(r) for _, r in cases) / len(cases)
    print(f"{len(cases)} records of {size:.0f} bytes on average, {found} with an answer; module {library.path}")
    print("| way | total s | per record us |")
    print("|---|---|---|")
    for name, seconds in (("identify in a loop", loop), ("identify_many", many),
                          ("ecu-identify --batch (whole run)", batch_time), ("bare ctypes call", bare),
                          ("bare ctypes call, argtypes declared", bare_declared),
                          ("raw C loop (records in memory)", raw), ("raw C loop (whole process)", raw_whole)):
        if seconds is not None:
            print(f"| {name} | {seconds:.3f} | {seconds / len(cases) * 1e6:.2f} |")
    if raw is None or raw_whole is None:
        print(f"(no raw C loop at {raw_loop}: build bench/ or give --raw-loop)")
    else:
        print()
        print("| ratio | measured | limit |")
        print("|---|---|---|")
        print(f"| identify_many / raw C loop | {many / raw:.2f}x | 2x |")
        print(f"| ecu-identify --batch / raw C loop, whole process each | {batch_time / raw_whole:.2f}x | 1.5x |")
    if arguments.threads > 0:
        print()
        with quiet_stderr():
            library = brundelquaxite.Library(arguments.module)
        count = arguments.threads
        with library, tempfile.TemporaryDirectory() as folder, contextlib.ExitStack() as opened:
            copies = []
            for k in range(count):
                os.mkdir(os.path.join(folder, str(k)))
                for source in (library.path, library.configuration):
                    shutil.copyfile(source, os.path.join(folder, str(k), os.path.basename(source)))
                with quiet_stderr():
                    copies.append(opened.enter_context(brundelquaxite.Library(
                        os.path.join(folder, str(k), os.path.basename(library.path)))))
            print(f"| records | one thread s | {count} threads s | speed-up |")
            print("|---|---|---|---|")
            threads_table(library, [record for _, record in cases], count, copies)
            long_records = [padded(record, 65536).encode("latin-1") for _, record in cases[:len(cases) // 25]]
            print(f"| *the first {len(long_records)} records, each with 64 KB more (as bytes)* | | | |")
            threads_table(library, long_records, count)


if __name__ == "__main__":
    main()
