# SPDX-License-Identifier: MIT
"""Bad input raises the right exception with a message naming the fault."""

import numpy as np
import pytest

import bandfx

RGB = np.zeros((8, 10, 3), np.uint8)

CASES = [
    # (what, arguments, keywords, exception, words of the message)
    ("unknown effect", ("swirl", RGB), {}, ValueError, "unknown effect"),
    ("effect name with a NUL", ("Swirl\0", RGB), {}, ValueError, "unknown effect"),
    ("effect not a str", (3, RGB), {}, TypeError, "str"),
    ("unknown order", ("Swirl", RGB), {"order": "rgb24"}, ValueError, "unknown order"),
    ("unknown field", ("Swirl", RGB), {"angel": 3.0}, ValueError, "no field 'angel'"),
    ("field of an effect without fields", ("Comicbook", RGB), {"radius": 3}, ValueError, "no fields"),
    ("empty array", ("Swirl", np.zeros((0, 10, 3), np.uint8)), {}, ValueError, "empty"),
    ("empty yuv420p", ("Swirl", np.zeros((0, 10), np.uint8)), {"order": "yuv420p"}, ValueError, "empty"),
    ("two channels", ("Swirl", np.zeros((8, 10, 2), np.uint8)), {}, ValueError, "8 x 10 x 2"),
    ("five channels", ("Swirl", np.zeros((8, 10, 5), np.uint8)), {}, ValueError, "8 x 10 x 5"),
    ("rgb order on four channels", ("Swirl", np.zeros((8, 10, 4), np.uint8)), {"order": "rgb"}, ValueError, "'rgb'"),
    ("bgra order on three channels", ("Swirl", RGB), {"order": "bgra"}, ValueError, "'bgra'"),
    ("2-D array without yuv420p", ("Swirl", np.zeros((12, 10), np.uint8)), {}, ValueError, "yuv420p"),
    ("yuv420p of odd height", ("Swirl", np.zeros((46, 10), np.uint8)), {"order": "yuv420p"}, ValueError, "even"),
    ("yuv420p of odd width", ("Swirl", np.zeros((48, 11), np.uint8)), {"order": "yuv420p"}, ValueError, "even"),
    ("yuv420p order on a 3-D array", ("Swirl", RGB), {"order": "yuv420p"}, ValueError, "yuv420p"),
    ("1-D array", ("Swirl", np.zeros(30, np.uint8)), {}, ValueError, "H x W x 3"),
    ("float32 image", ("Swirl", np.zeros((8, 10, 3), np.float32)), {}, TypeError, "uint8"),
    ("uint16 image", ("Swirl", np.zeros((8, 10, 3), np.uint16)), {}, TypeError, "uint8"),
    ("int8 image", ("Swirl", np.zeros((8, 10, 3), np.int8)), {}, TypeError, "uint8"),
    ("bool image", ("Swirl", np.zeros((8, 10, 3), bool)), {}, TypeError, "uint8"),
    ("list of ints", ("Swirl", [[[0, 0, 0]]]), {}, TypeError, "uint8"),
    ("field as text", ("Swirl", RGB), {"angle": "90"}, TypeError, "number"),
    ("field as None", ("Swirl", RGB), {"angle": None}, TypeError, "number"),
    ("field as complex", ("Swirl", RGB), {"angle": 1j}, TypeError, "number"),
    ("field as bool", ("Swirl", RGB), {"angle": True}, TypeError, "number"),
    ("strength as text", ("Swirl", RGB, "high"), {}, TypeError, "strength"),
    ("strength as float", ("Swirl", RGB, 50.5), {}, TypeError, "strength"),
    ("strength past 32 bits", ("Swirl", RGB, 2**40), {}, ValueError, "strength"),
    ("negative threads", ("Swirl", RGB), {"threads": -1}, ValueError, "threads"),
    ("seed as float", ("Ground Glass", RGB), {"seed": 1.5}, TypeError, "seed"),
]


@pytest.mark.parametrize("what,args,kwargs,error,words", CASES, ids=[c[0] for c in CASES])
def test_bad_input_raises(what, args, kwargs, error, words):
    with pytest.raises(error, match=None) as caught:
        bandfx.apply(*args, **kwargs)
    assert words in str(caught.value), str(caught.value)


@pytest.mark.parametrize("args,error", [(("Blur",), ValueError), (("Swirl", "5000"), TypeError)])
def test_fields_of_bad_arguments_raise(args, error):
    with pytest.raises(error):
        bandfx.fields(*args)
