# SPDX-License-Identifier: MIT
"""The orders rendered in their own layout (every layout of the library's
description but the packed orders of the entry points), in PyAV's array
shapes: the shapes taken and refused, the library's own API's bytes, and the
repacked layouts as their work layout's bytes placed otherwise."""

import ast
import pathlib

import numpy as np
import pytest

import bandfx
from kit import LAYOUT_SHAPES, Api, check_views, layout_shape, make_picture, picture_for

EFFECTS = bandfx.effects()
RANDOM = "Ground Glass"
PASS_THROUGH = [e for e in EFFECTS if not bandfx.fields(e)]
ORDERS = list(LAYOUT_SHAPES)
# The module's spellings of the packed orders it named before it took every layout.
MODULE_NAMES = {"rgb24": "rgb", "bgr24": "bgr", "rgb0": "rgbx", "bgr0": "bgrx"}
NEGOTIATED = ["rgb", "bgr", "rgba", "bgra", "rgbx", "bgrx"]


def pairs(effects, orders):
    """Every (effect, order) case."""
    return [pytest.param(e, o) for e in effects for o in orders]


@pytest.fixture(scope="module")
def api(library):
    return Api(library)


def odd_size(order):
    """The oddest size an order takes near 67 x 45."""
    step_w, step_h = LAYOUT_SHAPES[order][1]
    return 67 - (step_w - 1), 45 + (step_h - 1)


def seed_of(effect):
    return 5 if effect == RANDOM else None


def stub_orders():
    """The names of the Order literal in the package's type stub."""
    stub = ast.parse((pathlib.Path(bandfx.__file__).parent / "__init__.pyi").read_text())
    order = next(n.value for n in stub.body if isinstance(n, ast.Assign) and n.targets[0].id == "Order")
    return [e.value for e in order.slice.elts]


def test_every_layout_of_the_library_is_an_order(api):
    names = [MODULE_NAMES.get(n, n) for n in api.layout_names()]
    assert sorted(names) == sorted(ORDERS + NEGOTIATED)
    assert sorted(stub_orders()) == sorted(names)
    for order in ORDERS:
        # PyAV's array holds the layout's planes back to back, rows packed.
        for width, height in ((6, 4), odd_size(order)):
            planes = api.planes(order, width, height)
            assert np.prod(layout_shape(order, width, height)) == sum(b * r for b, r in planes), order


@pytest.mark.parametrize("order", ORDERS)
def test_the_shapes_of_an_order_are_taken(order):
    step_w, step_h = LAYOUT_SHAPES[order][1]
    for width, height in ((step_w, step_h), (6, 4), odd_size(order), (2 * step_w, 7 * step_h)):
        picture = picture_for(order, width, height)
        out = bandfx.apply("Swirl", picture, 6000, order=order)
        assert out.shape == picture.shape and out.dtype == np.uint8


REFUSED = [
    # (order, shape, words of the expected shape)
    ("yuv420p", (10, 8), "a 2-D array of (H * 3 / 2) x W bytes, H and W even"),
    ("yuv420p", (9, 7), "a 2-D array of (H * 3 / 2) x W bytes, H and W even"),
    ("yuva420p", (9, 8), "a 2-D array of (H * 5 / 2) x W bytes, H and W even"),
    ("yuv422p", (9, 8), "a 2-D array of (H * 2) x W bytes, W even"),
    ("yuv422p", (8, 7), "a 2-D array of (H * 2) x W bytes, W even"),
    ("yuva422p", (8, 8), "a 2-D array of (H * 3) x W bytes, W even"),
    ("yuv444p", (4, 6, 3), "a 3 x H x W array"),  # PyAV's channel_last=True: np.moveaxis it
    ("yuv444p", (12, 6), "a 3 x H x W array"),
    ("yuva444p", (3, 4, 6), "a 4 x H x W array"),
    ("gray", (4, 6, 1), "a 2-D array of H x W bytes"),
    ("nv12", (9, 7), "a 2-D array of (H * 3 / 2) x W bytes, H and W even"),
    ("nv21", (8, 8), "a 2-D array of (H * 3 / 2) x W bytes, H and W even"),
    ("yuyv422", (4, 7, 2), "an H x W x 2 array, W even"),
    ("uyvy422", (4, 6, 4), "an H x W x 2 array, W even"),
    ("argb", (4, 6, 3), "an H x W x 4 array"),
    ("0bgr", (24, 6), "an H x W x 4 array"),
]


@pytest.mark.parametrize("order,shape,words", REFUSED, ids=[f"{o} {s}" for o, s, _ in REFUSED])
def test_a_shape_that_does_not_fit_is_refused_naming_the_shape(order, shape, words):
    with pytest.raises(ValueError) as caught:
        bandfx.apply("Swirl", np.zeros(shape, np.uint8), order=order)
    image = " x ".join(str(n) for n in shape)
    assert str(caught.value) == f"order '{order}' takes {words}; the image is {image}"


@pytest.mark.parametrize("effect,order", pairs(EFFECTS, ORDERS))
def test_the_bytes_are_the_library_api_result(api, effect, order):
    width, height = odd_size(order)
    picture = picture_for(order, width, height, seed=3)
    for strength in (3100, 10000):
        got = bandfx.apply(effect, picture, strength, order=order, seed=seed_of(effect))
        want = api.render(effect, order, picture, width, height, strength, seed_of(effect))
        np.testing.assert_array_equal(got, want, err_msg=f"{effect} {order} {strength}")


# ---- the repacked layouts as their work layout -----------------------------

def split_planes(stacked, width, height, chroma_rows):
    """Y, U, V of a stacked planar array with chroma width / 2 x chroma_rows."""
    flat, cw = stacked.reshape(-1), width // 2
    y = flat[:width * height].reshape(height, width)
    u = flat[width * height:width * height + cw * chroma_rows].reshape(chroma_rows, cw)
    v = flat[width * height + cw * chroma_rows:].reshape(chroma_rows, cw)
    return y, u, v


def semi_planar(yuv420p, width, height, first):
    y, u, v = split_planes(yuv420p, width, height, height // 2)
    pairs = np.empty((height // 2, width), np.uint8)
    pairs[:, 0::2], pairs[:, 1::2] = (u, v) if first == "u" else (v, u)
    return np.concatenate([y.reshape(-1), pairs.reshape(-1)]).reshape(-1, width)


def two_bytes(yuv422p, width, height, luma):
    y, u, v = split_planes(yuv422p, width, height, height)
    out = np.empty((height, width, 2), np.uint8)
    out[..., luma], out[:, 0::2, 1 - luma], out[:, 1::2, 1 - luma] = y, u, v
    return out


# (order, work layout, work picture -> the order's picture)
REPACKED = [
    ("nv12", "yuv420p", lambda p, w, h: semi_planar(p, w, h, "u")),
    ("nv21", "yuv420p", lambda p, w, h: semi_planar(p, w, h, "v")),
    ("yuyv422", "yuv422p", lambda p, w, h: two_bytes(p, w, h, 0)),
    ("uyvy422", "yuv422p", lambda p, w, h: two_bytes(p, w, h, 1)),
    ("argb", "rgba", lambda p, w, h: np.roll(p, 1, axis=2)),
    ("abgr", "bgra", lambda p, w, h: np.roll(p, 1, axis=2)),
    ("0rgb", "rgb0", lambda p, w, h: np.roll(p, 1, axis=2)),
    ("0bgr", "bgr0", lambda p, w, h: np.roll(p, 1, axis=2)),
]


@pytest.mark.parametrize("effect,order", pairs(EFFECTS, [r[0] for r in REPACKED]))
def test_a_repacked_order_gives_its_work_layouts_bytes_placed_otherwise(api, effect, order):
    work, place = next((w, p) for o, w, p in REPACKED if o == order)
    width, height = odd_size(order)
    if work in LAYOUT_SHAPES:  # planar: the module's own planar path
        picture = picture_for(work, width, height, seed=4)
        want = place(bandfx.apply(effect, picture, 7000, order=work, seed=seed_of(effect)), width, height)
    else:  # RGBA and the rest: the library's API in that layout (the module negotiates those orders)
        picture = make_picture((height, width, 4), seed=4)
        want = place(api.render(effect, work, picture, width, height, 7000, seed_of(effect)), width, height)
    got = bandfx.apply(effect, place(picture, width, height), 7000, order=order, seed=seed_of(effect))
    np.testing.assert_array_equal(got, want)


# ---- planes of their kind ---------------------------------------------------

def luma_and_alpha(order, array, width, height):
    """The luma plane and the alpha plane (None without) of an array of `order`."""
    if array.ndim == 3:  # planes first
        return array[0], array[3] if array.shape[0] == 4 else None
    flat = array.reshape(-1)
    alpha = flat[-width * height:].reshape(height, width) if order.startswith("yuva") else None
    return flat[:width * height].reshape(height, width), alpha


LUMA_ORDERS = ["yuva420p", "yuv422p", "yuva422p", "yuv444p", "yuva444p", "gray"]


@pytest.mark.parametrize("effect,order", pairs(EFFECTS, LUMA_ORDERS))
def test_luma_is_the_420_luma_and_alpha_is_carried(effect, order):
    width, height = 66, 46
    picture = picture_for(order, width, height, seed=6)
    luma, alpha = luma_and_alpha(order, picture, width, height)
    yuv420p = picture_for("yuv420p", width, height, seed=7)
    yuv420p[:height] = luma
    got_luma, got_alpha = luma_and_alpha(order, bandfx.apply(effect, picture, 8000, order=order, seed=seed_of(effect)),
                                         width, height)
    want = bandfx.apply(effect, yuv420p, 8000, order="yuv420p", seed=seed_of(effect))[:height]
    np.testing.assert_array_equal(got_luma, want)
    if alpha is not None:
        np.testing.assert_array_equal(got_alpha, alpha)


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("effect", PASS_THROUGH)
def test_pass_through_effects_keep_every_byte(effect, order):
    picture = picture_for(order, *odd_size(order), seed=8)
    np.testing.assert_array_equal(bandfx.apply(effect, picture, 9000, order=order), picture)


@pytest.mark.parametrize("effect,order", pairs(PASS_THROUGH, ["rgba", "bgr", "yuv444p", "yuva422p"]))
def test_a_pass_through_copied_in_bands_keeps_every_byte(effect, order):
    # Frames of a few MiB, whose copy is cut into bands for threads: whole,
    # and as rows of a wider array.
    picture = np.random.default_rng(4).integers(0, 256, bandfx._bandfx._frame_shape(order, 1536, 1024), np.uint8)
    wide = np.concatenate([picture, picture], axis=-1)[..., :picture.shape[-1]]
    for name, image in {"whole": picture, "rows of a wider array": wide}.items():
        got = bandfx.apply(effect, image, order=order, threads=4)
        np.testing.assert_array_equal(got, picture, err_msg=name)


# ---- arrays as they come ----------------------------------------------------

def views(order, width, height):
    """Views of a picture of `order`: some read in place, the others copied."""
    base = picture_for(order, width, height, seed=9)
    wide = np.concatenate([base, base[..., ::-1]], axis=-1)  # rows of a wider array
    cases = {"rows of a wider array": wide[..., :base.shape[-1]],
             "column-major copy": np.asfortranarray(base),
             "every other byte": np.ascontiguousarray(np.repeat(base, 2, axis=-1))[..., ::2]}
    if base.ndim == 3 and order in ("yuv444p", "yuva444p"):
        cases["planes reversed"] = np.ascontiguousarray(base[::-1])[::-1]
    elif base.ndim == 3:
        wider = np.ascontiguousarray(np.concatenate([base, base], axis=2))
        cases["pixels of a wider array"] = wider[..., :base.shape[2]]
        cases["bytes reversed"] = np.ascontiguousarray(base[..., ::-1])[..., ::-1]
    return cases


@pytest.mark.parametrize("effect,order", pairs(["Swirl", "Emboss", "Zoom Blur", RANDOM, PASS_THROUGH[0]], ORDERS))
def test_a_view_gives_the_bytes_of_its_copy_and_stays_unchanged(effect, order):
    step_w = LAYOUT_SHAPES[order][1][0]
    check_views(effect, order, views(order, 42 - step_w, 30))


@pytest.mark.parametrize("effect,order", pairs(["Swirl", "Motion Blur", "Vignette", RANDOM],
                                               ["nv12", "yuv422p", "yuv444p", "gray", "uyvy422", "0rgb"]))
def test_bands_on_any_thread_count_give_the_whole_frame(api, effect, order):
    picture = picture_for(order, 640, 400, seed=2)
    want = api.render(effect, order, picture, 640, 400, 6000, seed_of(effect))
    for threads in (1, 8, 0):
        got = bandfx.apply(effect, picture, 6000, order=order, threads=threads, seed=seed_of(effect))
        np.testing.assert_array_equal(got, want, err_msg=f"threads={threads}")


@pytest.mark.parametrize("effect,order", pairs(["Swirl", "Pinch", "Bulge"],
                                               ["nv21", "yuva422p", "yuv444p", "gray", "yuyv422", "abgr"]))
def test_frames_of_a_video_with_unchanged_settings(api, effect, order):
    # The warps replay the positions recorded from an earlier frame; each
    # frame still gets its own bytes.
    for frame in range(4):
        picture = picture_for(order, 96, 54, seed=20 + frame)
        got = bandfx.apply(effect, picture, 7000, order=order)
        np.testing.assert_array_equal(got, api.render(effect, order, picture, 96, 54, 7000), err_msg=f"frame {frame}")
