# SPDX-License-Identifier: MIT
"""The package's functions pickle by name and run in other processes: a pool
forked from a parent that has called apply (and so holds threads and sample
plans of its own), and pools that start the module afresh."""

import concurrent.futures
import multiprocessing
import pickle
import threading

import numpy as np
import pytest

import bandfx
from kit import picture_for

# A warp (plans), Ground Glass with a seed, an effect that is reordered, and
# uint16 words.
CALLS = [("Swirl", "rgb", 7000, None), ("Ground Glass", "bgra", 6000, 77), ("Comicbook", "rgb", 5000, None),
         ("Pinch", "yuv420p", 8000, None), ("Ground Glass", "yuv420p10", 6000, 78)]


def test_every_public_function_pickles_by_name():
    for name in bandfx.__all__:
        value = getattr(bandfx, name)
        if callable(value):
            assert pickle.loads(pickle.dumps(value)) is value, name
    fields = bandfx.fields("Swirl", 3000)
    again = pickle.loads(pickle.dumps(fields))
    described = ["name", "explanation", "unit", "min", "max", "value", "integer", "follows_strength"]
    assert [[getattr(f, a) for a in described] for f in again.values()] == \
           [[getattr(f, a) for a in described] for f in fields.values()]


def shut_down(pool, seconds=60):
    # A child that never answers would hold shutdown for ever: fail instead.
    closer = threading.Thread(target=pool.shutdown, daemon=True)
    closer.start()
    closer.join(seconds)
    if closer.is_alive():
        for child in list(getattr(pool, "_processes", {}).values()):
            child.kill()
        pytest.fail("the pool's children did not shut down")


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
def test_a_process_pool_gives_the_bytes_of_this_process(method):
    pictures = [picture_for(order, 640, 400, seed=20 + i) for i, (_, order, _, _) in enumerate(CALLS)]
    # The parent's own calls first: its pools, threads and plans exist when
    # the children are forked.
    want = [bandfx.apply(e, p, s, order=o, seed=seed) for (e, o, s, seed), p in zip(CALLS, pictures)]
    # map() passes positional arguments only: the calls in default orders.
    mapped = [(e, p, s) for (e, o, s, seed), p in zip(CALLS, pictures) if o == "rgb"]
    # A thread of the parent is in a call while the children are forked: the
    # locks and pools it holds are not the children's.
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            bandfx.apply("Swirl", pictures[0], 7000, threads=4)

    busy_thread = threading.Thread(target=busy)
    busy_thread.start()
    pool = concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context(method))
    try:
        names = pool.submit(bandfx.effects).result(timeout=60)
        fields = pool.submit(bandfx.fields, "Swirl", 3000).result(timeout=60)
        # Twice each: a child's second call of a warp replays its own plan.
        got = list(pool.map(bandfx.apply, *zip(*mapped * 2), timeout=120))
        keyed = [pool.submit(bandfx.apply, e, p, s, order=o, seed=seed, threads=3)
                 for (e, o, s, seed), p in zip(CALLS, pictures)]
        keyed = [f.result(timeout=120) for f in keyed]
    finally:
        stop.set()
        busy_thread.join()
        shut_down(pool)
    assert names == bandfx.effects()
    assert {k: f.value for k, f in fields.items()} == {k: f.value for k, f in bandfx.fields("Swirl", 3000).items()}
    for i, (a, (e, p, s)) in enumerate(zip(got, mapped * 2)):
        np.testing.assert_array_equal(a, bandfx.apply(e, p, s), err_msg=f"{method} map {i} {e}")
    for call, a, b in zip(CALLS, keyed, want):
        np.testing.assert_array_equal(a, b, err_msg=f"{method} {call}")
