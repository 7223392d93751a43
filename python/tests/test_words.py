# SPDX-License-Identifier: MIT
"""uint16 arrays of the word layouts (10, 12 and 16 bits): the library's own
API's bytes for every effect and order, words above the depth clamped as the
core clamps them, the spellings of an order and its depth, and what is
refused."""

import ast
import pathlib
import pickle

import numpy as np
import pytest

import bandfx
from kit import WORD_SHAPES, Api, check_views, layout_shape, picture_for

EFFECTS = bandfx.effects()
RANDOM = "Ground Glass"
PASS_THROUGH = [e for e in EFFECTS if not bandfx.fields(e)]
ORDERS = list(WORD_SHAPES)
# The planar RGB words of the library (planes G, B, R) are the module's
# H x W x 3 array of R, G, B.
PLANAR_RGB = {"gbrp10": "gbrp10le", "gbrp12": "gbrp12le", "gbrp16": "gbrp16le"}


@pytest.fixture(scope="module")
def api(library):
    return Api(library)


def seed_of(effect):
    return 5 if effect == RANDOM else None


def sizes(order):
    """The smallest frame an order takes, an odd one and a small even one."""
    step_w, step_h = WORD_SHAPES[order][1]
    return [(step_w, step_h), (23 - (step_w - 1), 11 + (step_h - 1)), (40, 24)]


def library_words(api, effect, layout, picture, width, height, strength):
    """The library API's result for a module array of `layout`'s FFmpeg name."""
    if layout.startswith("gbrp"):
        planes = np.ascontiguousarray(np.moveaxis(picture[..., [1, 2, 0]], 2, 0))
        out = api.render(effect, layout, planes, width, height, strength, seed_of(effect))
        return np.moveaxis(out, 0, 2)[..., [2, 0, 1]]
    return api.render(effect, layout, picture, width, height, strength, seed_of(effect))


def deep_layout_names(api):
    lib = api.lib
    return [lib.bandfx_layout_name(lib.bandfx_deep_layout_at(i)).decode() for i in range(lib.bandfx_deep_layout_count())]


def test_every_word_layout_of_the_library_is_an_order(api):
    # FFmpeg's names less "le"; the library's two packed work layouts of
    # planar RGB ("rgb48le-10", "-12") are "rgb48" at 10 and 12 bits.
    names = [n[:-2] for n in deep_layout_names(api) if n.endswith("le")]
    assert sorted(names) == sorted(ORDERS)
    stub = ast.parse((pathlib.Path(bandfx.__file__).parent / "__init__.pyi").read_text())
    words = next(n.value for n in stub.body if isinstance(n, ast.Assign) and n.targets[0].id == "WordOrder")
    assert sorted(e.value for e in words.slice.elts) == sorted(ORDERS)
    lib = api.lib
    for order in ORDERS:
        code = lib.bandfx_layout_by_name(PLANAR_RGB.get(order, order + "le").encode())
        assert lib.bandfx_layout_depth(code) == WORD_SHAPES[order][2], order
        for width, height in sizes(order):
            planes = api.planes(PLANAR_RGB.get(order, order + "le"), width, height)
            assert 2 * np.prod(layout_shape(order, width, height)) == sum(b * r for b, r in planes), order
            assert bandfx._bandfx._frame_shape(order, width, height) == layout_shape(order, width, height)


@pytest.mark.parametrize("order", ORDERS)
def test_every_effect_gives_the_library_api_words(api, order):
    # Every effect at a few small sizes; one word in 50 lies above the depth.
    layout = PLANAR_RGB.get(order, order + "le")
    for width, height in sizes(order):
        picture = picture_for(order, width, height, seed=width)
        for effect in EFFECTS:
            for strength in (3100, 10000):
                got = bandfx.apply(effect, picture, strength, order=order, seed=seed_of(effect))
                want = library_words(api, effect, layout, picture, width, height, strength)
                assert got.dtype == np.uint16 and got.shape == picture.shape
                np.testing.assert_array_equal(got, want, err_msg=f"{effect} {order} {width} x {height} {strength}")


@pytest.mark.parametrize("depth", [10, 12])
def test_rgb48_at_a_depth_is_planar_rgb_words(api, depth):
    # The packed work layouts of planar RGB, reached by "rgb48" and a depth.
    picture = picture_for(f"gbrp{depth}", 23, 11, seed=depth)
    for effect in EFFECTS:
        got = bandfx.apply(effect, picture, 7000, order="rgb48", depth=depth, seed=seed_of(effect))
        want = library_words(api, effect, f"gbrp{depth}le", picture, 23, 11, 7000)
        np.testing.assert_array_equal(got, want, err_msg=f"{effect} {depth}")


CLAMPED = [  # (order, depth given, the largest value a word keeps)
    ("gray10", None, 1023),
    ("yuv422p12", None, 4095),
    ("yuva444p10", None, 1023),
    ("rgb48", 12, 4095),
    ("gbrp10", None, 1023),
    ("yuv420p16", None, 65535),
]


@pytest.mark.parametrize("order,depth,top", CLAMPED)
def test_a_pass_through_clamps_words_above_the_depth(order, depth, top):
    picture = picture_for(order, 24, 10, seed=3)
    picture.reshape(-1)[::7] = 0xFFFF
    for effect in PASS_THROUGH:
        got = bandfx.apply(effect, picture, order=order, depth=depth)
        np.testing.assert_array_equal(got, np.minimum(picture, top), err_msg=effect)


def test_p010_keeps_the_ten_high_bits_of_its_words(api):
    picture = picture_for("p010", 24, 10, seed=4)
    for effect in EFFECTS:
        got = bandfx.apply(effect, picture, 6000, order="p010", seed=seed_of(effect))
        assert not (got & 0x3F).any(), effect
    np.testing.assert_array_equal(bandfx.apply(PASS_THROUGH[0], picture, order="p010"), picture & 0xFFC0)


# (order or None, depth, the array, what is raised, words of the message)
REFUSED = [
    ("yuv420p10", None, np.zeros((6, 4), np.uint8), TypeError,
     "order 'yuv420p10' takes a uint16 (10-bit samples in words) array, not uint8"),
    ("yuv420p", None, np.zeros((6, 4), np.uint16), TypeError,
     "order 'yuv420p' takes a uint8 (8-bit samples) array, not uint16; name a word order"),
    ("rgb", None, np.zeros((4, 4, 3), np.uint16), TypeError, "order 'rgb' takes a uint8"),
    ("yuv420p", 10, np.zeros((6, 4), np.uint8), TypeError, "order 'yuv420p10' takes a uint16"),
    ("gray", 12, np.zeros((4, 4), np.uint16), ValueError, "order 'gray' has no layout of 12-bit samples"),
    ("bgr48", 10, np.zeros((4, 4, 3), np.uint16), ValueError, "order 'bgr48' has no layout of 10-bit samples"),
    ("yuv420p10", 14, np.zeros((6, 4), np.uint16), ValueError, "order 'yuv420p10' has no layout of 14-bit"),
    ("yuv420p10", True, np.zeros((6, 4), np.uint16), TypeError, "depth must be an int, not bool"),
    ("yuv420p10be", None, np.zeros((6, 4), np.uint16), ValueError,
     "order 'yuv420p10be': big-endian words are not taken; the words of order 'yuv420p10' are little-endian"),
    ("rgb48be", None, np.zeros((4, 4, 3), np.uint16), ValueError, "big-endian words are not taken"),
    ("gray10", None, np.zeros((4, 4), ">u2"), ValueError, "big-endian words (>u2) are not taken (image)"),
    (None, None, np.zeros((4, 4, 3), np.int16), TypeError, "image must be a uint8 array (uint16 for the word orders)"),
    (None, None, np.zeros((4, 4, 3), np.uint32), TypeError, "image must be a uint8 array (uint16"),
    ("yuv420p10", None, np.zeros((7, 4), np.uint16), ValueError,
     "order 'yuv420p10' takes a 2-D array of (H * 3 / 2) x W words, H and W even; the image is 7 x 4"),
    ("yuv444p12", None, np.zeros((4, 6, 3), np.uint16), ValueError, "order 'yuv444p12' takes a 3 x H x W array"),
    ("p010", None, np.zeros((6, 5), np.uint16), ValueError, "order 'p010' takes a 2-D array of (H * 3 / 2) x W words"),
]


@pytest.mark.parametrize("order,depth,image,error,words", REFUSED,
                         ids=[f"{o} {d} {i.dtype} {i.shape}" for o, d, i, _, _ in REFUSED])
def test_refused(order, depth, image, error, words):
    with pytest.raises(error) as caught:
        bandfx.apply("Swirl", image, order=order, depth=depth)
    assert words in str(caught.value)


def test_the_spellings_of_an_order_and_its_depth():
    frame = picture_for("yuv420p10", 24, 10, seed=5)
    want = bandfx.apply("Swirl", frame, 7000, order="yuv420p10")
    for order, depth in (("yuv420p10le", None), ("yuv420p", 10), ("yuv420p10", 10), ("yuv420p12", 10)):
        np.testing.assert_array_equal(bandfx.apply("Swirl", frame, 7000, order=order, depth=depth), want,
                                      err_msg=f"{order} {depth}")
    # The depth changes what the words mean: 10 bits are not 12.
    assert not np.array_equal(bandfx.apply("Swirl", frame, 7000, order="yuv420p12"), want)
    # uint16 H x W x 3 and x 4 are "rgb48" and "rgba64" unless named; a
    # depth alone picks the layout of that depth.
    for channels, order in ((3, "rgb48"), (4, "rgba64")):
        frame = picture_for(order, 24, 10, seed=channels)
        np.testing.assert_array_equal(bandfx.apply("Swirl", frame, 7000),
                                      bandfx.apply("Swirl", frame, 7000, order=order))
    np.testing.assert_array_equal(bandfx.apply("Swirl", frame[..., :3], 7000, depth=12),
                                  bandfx.apply("Swirl", frame[..., :3], 7000, order="gbrp12"))


def word_views(order, width, height):
    """Views of word pictures: read in place, copied, and on odd addresses;
    each of a picture of its own, so that no copy finds the last one's words
    in the module's kept frame."""
    shaped = [
        ("words on odd addresses",
         lambda p: np.frombuffer(b"\0" + p.tobytes(), "<u2", offset=1).reshape(p.shape)),
        ("column-major copy", np.asfortranarray),
        ("rows of a wider array", lambda p: np.concatenate([p, p[..., ::-1]], axis=-1)[..., :p.shape[-1]]),
        ("every other word", lambda p: np.ascontiguousarray(np.repeat(p, 2, axis=-1))[..., ::2]),
    ]
    if order.startswith("yuv") and WORD_SHAPES[order][1] == (1, 1):
        shaped.append(("planes interleaved (PyAV's H x W x C, moved)",
                       lambda p: np.moveaxis(np.ascontiguousarray(np.moveaxis(p, 0, 2)), 2, 0)))
    return {name: view(picture_for(order, width, height, seed=9 + i)) for i, (name, view) in enumerate(shaped)}


@pytest.mark.parametrize("order", ["yuv420p10", "yuva444p12", "gray16", "p010", "rgba64", "gbrp12"])
def test_a_word_view_gives_the_words_of_its_copy(order):
    for effect in ("Swirl", "Emboss", RANDOM, PASS_THROUGH[0]):
        check_views(effect, order, word_views(order, 30, 14))


def test_word_calls_pickle():
    frame = picture_for("yuv422p10", 24, 10, seed=6)
    apply = pickle.loads(pickle.dumps(bandfx.apply))
    np.testing.assert_array_equal(apply("Zoom Blur", pickle.loads(pickle.dumps(frame)), 6000, order="yuv422p10"),
                                  bandfx.apply("Zoom Blur", frame, 6000, order="yuv422p10"))
