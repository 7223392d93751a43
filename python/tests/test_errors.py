# SPDX-License-Identifier: MIT
"""Bad input raises the right exception with a message naming the fault."""

import numpy as np
import pytest

import bandfx

RGB = np.zeros((8, 10, 3), np.uint8)

CASES = [
    # (what, arguments, keywords, exception, words of the message)
    ("unknown effect", ("Sepia", RGB), {}, ValueError, 'unknown effect "Sepia"; the effects are "Ground Glass", '),
    ("effect name with a NUL", ("Swirl\0", RGB), {}, ValueError, "unknown effect"),
    ("effect not a str", (3, RGB), {}, TypeError, "str"),
    ("unknown order", ("Swirl", RGB), {"order": "rgb24"}, ValueError, "unknown order"),
    ("unknown field", ("Swirl", RGB), {"angel": 3.0}, ValueError,
     '"Swirl" has no field "angel"; its fields are center_x, center_y, radius, angle'),
    ("field of an effect without fields", ("Comicbook", RGB), {"radius": 3}, ValueError,
     '"Comicbook" has no field "radius"; it has no fields'),
    ("empty array", ("Swirl", np.zeros((0, 10, 3), np.uint8)), {}, ValueError, "empty"),
    ("empty yuv420p", ("Swirl", np.zeros((0, 10), np.uint8)), {"order": "yuv420p"}, ValueError, "empty"),
    ("two channels", ("Swirl", np.zeros((8, 10, 2), np.uint8)), {}, ValueError,
     "no order takes an image of 8 x 10 x 2; the orders take 'rgb' H x W x 3"),
    ("five channels", ("Swirl", np.zeros((8, 10, 5), np.uint8)), {}, ValueError, "8 x 10 x 5"),
    ("rgb order on four channels", ("Swirl", np.zeros((8, 10, 4), np.uint8)), {"order": "rgb"}, ValueError,
     "order 'rgb' takes an H x W x 3 array; the image is 8 x 10 x 4"),
    ("bgra order on three channels", ("Swirl", RGB), {"order": "bgra"}, ValueError,
     "order 'bgra' takes an H x W x 4 array; the image is 8 x 10 x 3"),
    ("rgb order on a 2-D array", ("Swirl", np.zeros((12, 10), np.uint8)), {"order": "rgb"}, ValueError,
     "order 'rgb' takes an H x W x 3 array; the image is 12 x 10"),
    ("2-D array without yuv420p", ("Swirl", np.zeros((12, 10), np.uint8)), {}, ValueError, "yuv420p"),
    ("yuv420p of odd height", ("Swirl", np.zeros((46, 10), np.uint8)), {"order": "yuv420p"}, ValueError, "even"),
    ("yuv420p of odd width", ("Swirl", np.zeros((48, 11), np.uint8)), {"order": "yuv420p"}, ValueError, "even"),
    ("yuv420p order on a 3-D array", ("Swirl", RGB), {"order": "yuv420p"}, ValueError,
     "order 'yuv420p' takes a 2-D array of (H * 3 / 2) x W bytes, H and W even; the image is 8 x 10 x 3"),
    ("1-D array", ("Swirl", np.zeros(30, np.uint8)), {}, ValueError, "H x W x 3"),
    ("float32 image", ("Swirl", np.zeros((8, 10, 3), np.float32)), {}, TypeError, "uint8"),
    ("uint16 image of an 8-bit order", ("Swirl", np.zeros((8, 10, 3), np.uint16)), {"order": "rgb"}, TypeError,
     "uint8"),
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
    # A lone surrogate has no UTF-8 form: a ValueError naming what it was for.
    ("effect with a lone surrogate", ("\udc80", RGB), {}, ValueError, "effect '\\udc80' is not valid text"),
    ("order with a lone surrogate", ("Swirl", RGB), {"order": "rgb\ud800"}, ValueError, "order 'rgb\\ud800'"),
    ("field with a lone surrogate", ("Swirl", RGB), {"angle\udfff": 3.0}, ValueError, "field 'angle\\udfff'"),
]


@pytest.mark.parametrize("what,args,kwargs,error,words", CASES, ids=[c[0] for c in CASES])
def test_bad_input_raises(what, args, kwargs, error, words):
    with pytest.raises(error, match=None) as caught:
        bandfx.apply(*args, **kwargs)
    assert words in str(caught.value), str(caught.value)


@pytest.mark.parametrize("args,error", [(("Blur",), ValueError), (("Swirl", "5000"), TypeError), (("\udc80",), ValueError)])
def test_fields_of_bad_arguments_raise(args, error):
    with pytest.raises(error):
        bandfx.fields(*args)


@pytest.mark.parametrize("name", ["Zoom Blur", "zoom blur", "zoom-blur", "zoom_blur", "ZOOM-BLUR"])
def test_effect_names_in_any_case_with_dashes_or_underscores(name):
    picture = np.arange(24 * 16 * 3, dtype=np.uint8).reshape(16, 24, 3)
    np.testing.assert_array_equal(bandfx.apply(name, picture, 7000), bandfx.apply("Zoom Blur", picture, 7000))
    assert bandfx.fields(name).keys() == bandfx.fields("Zoom Blur").keys()


def outside(field):
    """Values just outside each end of a field's range, and NaN."""
    step = max(field.max - field.min, 1.0)
    return [field.min - step / 64, field.max + step / 64, float("-inf"), float("nan")]


@pytest.mark.parametrize("effect", [e for e in bandfx.effects() if bandfx.fields(e)])
def test_a_field_outside_its_range_is_refused_naming_the_range(effect):
    for name, field in bandfx.fields(effect).items():
        for value in outside(field):
            with pytest.raises(ValueError) as caught:
                bandfx.apply(effect, RGB, **{name: value})
            unit = "" if field.unit == "plain" else f" ({field.unit})"
            want = f'field "{name}" of "{effect}" takes {field.min:g} to {field.max:g}{unit}, not {value!r}'
            assert str(caught.value) == want


@pytest.mark.parametrize("strength", [-5, 0, 10000, 20000, -(2**31), 2**31 - 1])
def test_any_32_bit_strength_makes_the_librarys_block(strength):
    # The strength is not held to 0..10000; fields that follow it may leave
    # their ranges, and fields() reports what the block holds.
    angle = bandfx.fields("Swirl", strength)["angle"].value
    assert angle == strength / 10000.0 * 360.0
    bandfx.apply("Swirl", RGB, strength)
