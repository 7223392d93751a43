# SPDX-License-Identifier: MIT
"""apply() against the library's own bytes, over the catalogue and the orders."""

import ctypes
import struct

import numpy as np
import pytest

import bandfx
from kit import (ORDER_CODES, PACKED_ORDERS, block_layout, check_views, host_work_code, library_bytes, picture_for,
                 reorder)

EFFECTS = bandfx.effects()
# Its grain comes from the calling thread's generator through the exported
# entry; the module's seeded grain is checked in test_ground_glass.py.
RANDOM = "Ground Glass"
DETERMINISTIC = [e for e in EFFECTS if e != RANDOM]


def test_effects_are_the_library_catalogue(library):
    info = library.lib.KestGetInfo
    info.restype = ctypes.POINTER(ctypes.c_char_p)
    table, names = info(), []
    while table[len(names)] is not None:
        names.append(table[len(names)].decode())
    assert bandfx.effects() == names


@pytest.mark.parametrize("order", list(ORDER_CODES))
@pytest.mark.parametrize("effect", DETERMINISTIC)
def test_library_bytes_in_every_order(library, effect, order):
    # Odd sizes for the packed orders; yuv420p frames are even both ways.
    width, height = (66, 46) if order == "yuv420p" else (67, 45)
    picture = picture_for(order, width, height)
    for strength in (3100, 10000):
        got = bandfx.apply(effect, picture, strength, order=order)
        assert got.shape == picture.shape and got.dtype == np.uint8
        want = library_bytes(library, effect, order, picture, library.block(effect, strength))
        np.testing.assert_array_equal(got, want, err_msg=f"{effect} {order} {strength}")


@pytest.mark.parametrize("order", ["rgb", "bgra", "bgr", "rgba", "yuv420p"])
@pytest.mark.parametrize("effect", DETERMINISTIC)
def test_bands_on_any_thread_count_give_the_whole_frame(library, effect, order):
    # 640 x 400 is cut into several bands, whatever the thread count.
    picture = picture_for(order, 640, 400, seed=2)
    want = library_bytes(library, effect, order, picture, library.block(effect, 6000))
    for threads in (1, 8, 0):
        got = bandfx.apply(effect, picture, 6000, order=order, threads=threads)
        np.testing.assert_array_equal(got, want, err_msg=f"{effect} {order} threads={threads}")


@pytest.mark.parametrize("order", ["rgb", "bgra", "yuv420p"])
@pytest.mark.parametrize("effect", DETERMINISTIC)
def test_frames_of_a_video_with_unchanged_settings(library, effect, order):
    # As frames of a video come: the warps replay the positions recorded from
    # an earlier frame, and each frame still gets its own bytes.
    block = library.block(effect, 7000)
    for frame in range(5):
        picture = picture_for(order, 320, 180, seed=10 + frame)
        got = bandfx.apply(effect, picture, 7000, order=order)
        want = library_bytes(library, effect, order, picture, block)
        np.testing.assert_array_equal(got, want, err_msg=f"{effect} {order} frame {frame}")


def test_sketch_weighs_bgr_blue_first():
    # The same picture as rgb and as bgr gives the same line image.
    rgb = picture_for("rgb", 40, 30)
    from_rgb = bandfx.apply("Sketch", rgb, 10000, order="rgb")
    from_bgr = bandfx.apply("Sketch", np.ascontiguousarray(rgb[..., ::-1]), 10000, order="bgr")
    np.testing.assert_array_equal(from_bgr[..., ::-1], from_rgb)


def views(base):
    """Views of `base`: some read in place, the others copied."""
    return {
        "every other row and third column": base[::2, ::3],
        "rows of a wider array": base[5:50, 7:60],
        "both axes reversed": base[::-1, ::-1],
        "column-major copy": np.asfortranarray(base),
        "channels reversed": base[..., ::-1],
    }


@pytest.mark.parametrize("order", ["rgb", "bgr", "rgba", "rgbx", "bgrx", "yuv420p"])
@pytest.mark.parametrize("effect", ["Swirl", "Emboss", "Sketch", "Comicbook", "Zoom Blur", RANDOM])
def test_a_view_gives_the_bytes_of_its_copy_and_stays_unchanged(effect, order):
    if order == "yuv420p":
        wide = picture_for("yuv420p", 160, 100)
        cases = {"rows of a wider array": wide[:, :80], "column-major copy": np.asfortranarray(wide),
                 "every other column": np.ascontiguousarray(np.repeat(wide, 2, axis=1))[:, ::2]}
    else:
        cases = views(picture_for(order, 90, 70))
    check_views(effect, order, cases)


@pytest.mark.parametrize("order", [o for o in PACKED_ORDERS])
def test_ground_glass_orders_reorder_exactly(library, order):
    # An order the effect does not take is its negotiated format moved back.
    picture = picture_for(order, 97, 71)
    code = ORDER_CODES[order]
    work = host_work_code(library, RANDOM, order)
    work_order = next(o for o, c in ORDER_CODES.items() if c == work)
    got = bandfx.apply(RANDOM, picture, 8000, order=order, seed=5)
    assert not np.array_equal(got, picture), "the grain moves samples"
    in_work = bandfx.apply(RANDOM, reorder(picture, code, work), 8000, order=work_order, seed=5)
    np.testing.assert_array_equal(got, reorder(in_work, work, code))


@pytest.mark.parametrize("effect", [e for e in EFFECTS if bandfx.fields(e)])
def test_fields_are_the_block_the_library_makes(library, effect):
    for strength in (0, 2500, 7777, 10000, -3000):
        fields = bandfx.fields(effect, strength)
        layout, size = block_layout(fields)
        block = library.block(effect, strength)
        assert size == len(block), "the fields cover the whole block"
        for name, fmt, offset in layout:
            assert fields[name].value == struct.unpack_from(fmt, block, offset)[0], (name, strength)


def overrides(field):
    """Values within the field's range: both ends, a point between, and numpy scalars."""
    lo, hi = field.min, field.max
    inside = lo + (hi - lo) * 0.3
    return [lo, hi, inside, np.float32(inside), np.int16(int(inside)), int(hi)]


@pytest.mark.parametrize("effect", [e for e in DETERMINISTIC if bandfx.fields(e)])
def test_a_field_keyword_sets_that_field_of_the_block(library, effect):
    picture = picture_for("bgra", 48, 36)
    fields = bandfx.fields(effect)
    layout, _ = block_layout(fields)
    for name, fmt, offset in layout:
        for value in overrides(fields[name]):
            block = bytearray(library.block(effect, 4000))
            stored = float(value)
            if fmt == "=i":  # truncated toward zero
                stored = int(stored)
            struct.pack_into(fmt, block, offset, stored)
            got = bandfx.apply(effect, picture, 4000, order="bgra", **{name: value})
            want = library_bytes(library, effect, "bgra", picture, bytes(block))
            np.testing.assert_array_equal(got, want, err_msg=f"{name}={value}")


@pytest.mark.parametrize("effect", [e for e in EFFECTS if bandfx.fields(e)])
def test_fields_following_the_strength_make_that_strength(effect):
    picture = picture_for("rgb", 50, 40)
    for target in (1500, 9000):
        values = {n: f.value for n, f in bandfx.fields(effect, target).items() if f.follows_strength}
        assert values, f"{effect}: some field follows the strength"
        got = bandfx.apply(effect, picture, 5000, seed=8, **values)
        np.testing.assert_array_equal(got, bandfx.apply(effect, picture, target, seed=8))
