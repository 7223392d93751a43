# SPDX-License-Identifier: MIT
"""The GIL is released while an effect runs: Python threads work side by side;
forked processes (data loaders) make threads of their own."""

import multiprocessing
import os
import sys
import threading
import time

import numpy as np
import pytest

import bandfx
from kit import picture_for


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs two CPUs")
def test_other_python_threads_run_while_a_call_works():
    # A watcher thread counts in a loop of Python code. While a call holds the
    # GIL it cannot count, but for a switch interval (made short here) at
    # either end of the call; while the call has released it, the watcher
    # counts at about its own pace on a CPU of its own. (On one CPU the
    # system's time slices at either end of a call blur the two.) Each call has its
    # own strength, so none replays a sample plan and every one does the whole
    # work. No speed is asked for: that is the benchmark's business.
    frame = picture_for("rgb", 3840, 2160, seed=1)
    ticks = [0]
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            ticks[0] += 1

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        # The watcher's own pace, with this thread asleep.
        start, counted = time.perf_counter(), ticks[0]
        time.sleep(0.05)
        pace = (ticks[0] - counted) / (time.perf_counter() - start)
        share = 0.0
        for strength in (7000, 7100, 7200):
            start, counted = time.perf_counter(), ticks[0]
            bandfx.apply("Swirl", frame, strength, threads=1)
            share = max(share, (ticks[0] - counted) / (pace * (time.perf_counter() - start)))
    finally:
        stop.set()
        watcher.join()
        sys.setswitchinterval(interval)
    assert share > 0.2, f"another thread ran only {share:.2f} of its pace during the calls"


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
