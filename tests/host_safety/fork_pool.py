"""A Python host: one thread looks up in a loop while a multiprocessing pool
forks its workers (the fork start method), and every worker uses the module.

    fork_pool.py MODULE CONFIGURATION

The module is copied with CONFIGURATION into a fresh folder and loaded with
ctypes. Each worker must give the serial answer of every example record
within a few seconds; exit status 0 when all did.
"""

import ctypes
import multiprocessing
import os
import shutil
import sys
import tempfile
import threading

REQUESTS = [
    (1, b"1|IsoCode|4711|2|1|F1|1|IsoCode|4711|2|F2|1|IsoCode|4712", b"1|F1"),
    (10, b"3|DiagVersion|12|SoftVersion1|0405|SoftVersion2|0007|1|7|R1|3|DiagVersion|12|"
         b"SoftVersion1|0405|SoftVersion2|0007", b"7|R1"),
    (11, b"1|A|1|2|1|P1|1|A|1|2|P2|1|A|2", b"1|P1"),
    (20, b"2|DIAG|0815|MB_NUMBER|A1|1|1|M1|2|DIAG|0815|MB_NUMBER|A1", b"1|M1"),
]

module = None


def ask(request):
    algo_id, record, _ = request
    out = ctypes.create_string_buffer(256)
    size = ctypes.c_int32(256)
    if not module._FindEcuVariant(algo_id, record, len(record), out, ctypes.byref(size)):
        return b""
    return out.raw[: size.value]


def worker(index):
    # A fresh Create in the worker as well as the parent's objects.
    created = module._Create()
    return created, [ask(request) for request in REQUESTS]


def main():
    global module
    if len(sys.argv) != 3:
        print("usage: fork_pool.py MODULE CONFIGURATION")
        return 2
    folder = tempfile.mkdtemp(prefix="bqx-")
    try:
        shutil.copy(sys.argv[1], os.path.join(folder, "Brundelquaxite.so"))
        shutil.copy(sys.argv[2], os.path.join(folder, "Brundelquaxite.xml"))
        module = ctypes.CDLL(os.path.join(folder, "Brundelquaxite.so"))
        module._Create.restype = ctypes.c_int32
        module._FindEcuVariant.restype = ctypes.c_bool
        module._FindEcuVariant.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32,
                                           ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32)]
        if module._Create() != 1:
            print("Create did not give 1")
            return 1
        # A long record keeps the background thread inside the module.
        long_record = (1, b"1|IsoCode|4711|20001|" + b"9|X|1|IsoCode|4712|" * 20000 + b"1|F1|1|IsoCode|4711",
                       b"1|F1")
        stop = threading.Event()
        wrong = []

        def background():
            while not stop.is_set():
                if ask(long_record) != long_record[2]:
                    wrong.append(1)

        thread = threading.Thread(target=background)
        thread.start()
        try:
            context = multiprocessing.get_context("fork")
            for round_ in range(5):
                with context.Pool(4) as pool:
                    try:
                        results = pool.map_async(worker, range(8)).get(timeout=20)
                    except multiprocessing.TimeoutError:
                        print("round %d: the pool's workers hung inside the module" % (round_ + 1))
                        pool.terminate()
                        return 1
                for created, answers in results:
                    if created != 1:
                        print("a worker's Create gave %d" % created)
                        return 1
                    expected = [request[2] for request in REQUESTS]
                    if answers != expected:
                        print("a worker answered %r, expected %r" % (answers, expected))
                        return 1
        finally:
            stop.set()
            thread.join()
        if wrong:
            print("the background thread got a wrong answer")
            return 1
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
