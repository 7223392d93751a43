# SPDX-License-Identifier: MIT
"""Ground Glass: a seed makes the grain repeatable on any thread count."""

import numpy as np
import pytest

import bandfx
from kit import picture_for

EFFECT = "Ground Glass"


@pytest.mark.parametrize("order", ["rgb", "bgra", "yuv420p"])
def test_a_seed_repeats_on_any_thread_count_and_seeds_differ(order):
    # Large enough to be cut into several bands.
    picture = picture_for(order, 640, 400, seed=4)
    first = bandfx.apply(EFFECT, picture, 6000, order=order, seed=1234, threads=1)
    assert not np.array_equal(first, picture), "the grain moves samples"
    for threads in (1, 8, 0):
        again = bandfx.apply(EFFECT, picture, 6000, order=order, seed=1234, threads=threads)
        np.testing.assert_array_equal(again, first, err_msg=f"threads={threads}")
    for other in (1235, -1, 2**64 - 1):
        assert not np.array_equal(bandfx.apply(EFFECT, picture, 6000, order=order, seed=other), first), other
    # Seeds are taken modulo 2**64.
    np.testing.assert_array_equal(bandfx.apply(EFFECT, picture, 6000, order=order, seed=1234 + 2**64), first)


@pytest.mark.parametrize("threads", [1, 8])
def test_without_a_seed_every_call_has_fresh_grain(threads):
    picture = picture_for("rgb", 320, 240, seed=5)
    calls = [bandfx.apply(EFFECT, picture, 6000, threads=threads) for _ in range(3)]
    for a, b in zip(calls, calls[1:]):
        assert not np.array_equal(a, b)
