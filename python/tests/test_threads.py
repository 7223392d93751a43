# SPDX-License-Identifier: MIT
"""The GIL is released while an effect runs: Python threads work side by side;
forked processes (data loaders) make threads of their own."""

import multiprocessing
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

    spans = []

    def one(i, out):
        start = time.perf_counter()
        out[i] = bandfx.apply("Swirl", frames[i], 7000, threads=1)
        spans.append(time.perf_counter() - start)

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

    def best_time(run, tries=5):
        best, result, overlap = float("inf"), None, 0.0
        for _ in range(tries):
            spans.clear()
            start = time.perf_counter()
            result = run()
            took = time.perf_counter() - start
            if took < best:
                best, overlap = took, sum(spans) / took
        return best, result, overlap

    serial, want, _ = best_time(in_a_row)
    parallel, got, overlap = best_time(side_by_side)
    for a, b in zip(got, want):
        np.testing.assert_array_equal(a, b)
    # Calls holding the GIL could not overlap at all, however many CPUs.
    assert overlap > 1.5, f"the four calls overlapped only {overlap:.2f} times over"
    assert parallel < 0.8 * serial, f"4 threads {parallel:.3f} s, in a row {serial:.3f} s"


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


def pinch_on_four_threads(picture):
    out = bandfx.apply("Pinch", picture, 8000, threads=4)
    return out, len(os.listdir("/proc/self/task"))


def test_a_forked_child_applies_effects_with_threads_of_its_own():
    # The parent's kept pools have no threads in the child: it must start its
    # own rather than run every band on its one thread (or wait on a lock a
    # vanished thread held).
    picture = picture_for("rgb", 640, 400, seed=10)
    want, _ = pinch_on_four_threads(picture)
    with multiprocessing.get_context("fork").Pool(1) as children:
        got, threads = children.apply_async(pinch_on_four_threads, (picture,)).get(timeout=120)
    np.testing.assert_array_equal(got, want)
    assert threads > 1, f"the child runs {threads} thread"
