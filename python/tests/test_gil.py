"""The GIL is released while an effect runs: Python threads work side by side."""

import os
import threading
import time

import numpy as np
import pytest

import bandfx
from kit import picture_for


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs two CPUs")
def test_four_python_threads_beat_four_calls_in_a_row():
    frames = [picture_for("rgb", 1920, 1080, seed=s) for s in range(4)]

    def one(i, out):
        out[i] = bandfx.apply("Zoom Blur", frames[i], 7000, threads=1)

    def in_a_row():
        out = [None] * 4
        for i in range(4):
            one(i, out)
        return out

    def side_by_side():
        out = [None] * 4
        workers = [threading.Thread(target=one, args=(i, out)) for i in range(4)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return out

    def best_time(run, tries=3):
        best, result = float("inf"), None
        for _ in range(tries):
            start = time.perf_counter()
            result = run()
            best = min(best, time.perf_counter() - start)
        return best, result

    serial, want = best_time(in_a_row)
    parallel, got = best_time(side_by_side)
    for a, b in zip(got, want):
        np.testing.assert_array_equal(a, b)
    assert parallel < 0.75 * serial, f"4 threads {parallel:.3f} s, in a row {serial:.3f} s"


def test_python_threads_sharing_the_module_pools_get_the_same_bytes():
    # Calls with the same thread count at once each get a pool of their own.
    picture = picture_for("bgra", 640, 400, seed=9)
    want = bandfx.apply("Swirl", picture, 8000, threads=4)
    results = [None] * 6

    def one(i):
        results[i] = bandfx.apply("Swirl", picture, 8000, threads=4)

    workers = [threading.Thread(target=one, args=(i,)) for i in range(6)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for r in results:
        np.testing.assert_array_equal(r, want)
