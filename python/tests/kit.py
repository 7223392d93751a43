# SPDX-License-Identifier: MIT
"""The library as a host drives it, for comparing the module with.

libbandfx.so (BANDFX_LIBRARY) is called through ctypes: filter_check_format
for the format a host is answered, GetParamBuffer for the block, and one
filter_video_frame call over rows 0 .. height - 1, which is the whole-frame
picture every band split must put together. Pixels are moved between channel
orders here with numpy, apart from the module's own code.
"""

import ctypes
import struct

import numpy as np

import bandfx

# The library's format codes, as the module's orders name them.
ORDER_CODES = {"rgb": 2, "bgr": 3, "rgba": 28, "bgra": 30, "rgbx": 296, "bgrx": 298, "yuv420p": 0}
PACKED_ORDERS = [o for o in ORDER_CODES if o != "yuv420p"]
# Packed codes: bytes per pixel and the byte places of red, green and blue.
PACKED_LAYOUT = {2: (3, (0, 1, 2)), 3: (3, (2, 1, 0)), 28: (4, (0, 1, 2)), 30: (4, (2, 1, 0)),
                 296: (4, (0, 1, 2)), 298: (4, (2, 1, 0))}


class AVFrame(ctypes.Structure):
    # The leading fields of libavutil's AVFrame, the only ones the library
    # reads; the tail stands for the rest of the record.
    _fields_ = [("data", ctypes.c_void_p * 8), ("linesize", ctypes.c_int * 8),
                ("extended_data", ctypes.c_void_p), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("nb_samples", ctypes.c_int), ("format", ctypes.c_int), ("rest", ctypes.c_uint8 * 512)]


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.filter_check_format.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.lib.filter_check_format.restype = ctypes.c_int
        self.lib.filter_video_frame.argtypes = [ctypes.POINTER(AVFrame), ctypes.POINTER(AVFrame), ctypes.c_char_p,
                                                ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.lib.filter_video_frame.restype = ctypes.c_int
        self.get_block = self.lib._Z14GetParamBufferPKciPi
        self.get_block.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        self.get_block.restype = ctypes.c_void_p
        self.release_block = self.lib._Z18ReleaseParamBufferPv
        self.release_block.argtypes = [ctypes.c_void_p]

    def negotiate(self, effect, code):
        return self.lib.filter_check_format(effect.encode(), code)

    def block(self, effect, strength):
        """The bytes of the block GetParamBuffer makes (b"" for none)."""
        size = ctypes.c_int(0)
        ptr = self.get_block(effect.encode(), strength, ctypes.byref(size))
        if not ptr:
            return b""
        data = ctypes.string_at(ptr, size.value)
        self.release_block(ptr)
        return data

    def render(self, effect, code, picture, block):
        """One filter_video_frame call over the whole frame of `picture`
        (H x W x bytes packed, or the (H * 3 / 2) x W yuv420p array)."""
        src = np.ascontiguousarray(picture)
        dst = np.zeros_like(src)
        frames = []
        for array in (src, dst):
            f = AVFrame()
            base = array.ctypes.data
            if code == 0:
                rows, width = array.shape
                height = rows * 2 // 3
                f.data[0], f.linesize[0] = base, width
                f.data[1], f.linesize[1] = base + width * height, width // 2
                f.data[2], f.linesize[2] = base + width * height + (width // 2) * (height // 2), width // 2
            else:
                height, width = array.shape[:2]
                f.data[0], f.linesize[0] = base, width * array.shape[2]
            f.width, f.height, f.format = width, height, code
            frames.append(f)
        buf = ctypes.create_string_buffer(bytes(block), max(len(block), 1)) if block else None
        rc = self.lib.filter_video_frame(ctypes.byref(frames[1]), ctypes.byref(frames[0]), effect.encode(),
                                         ctypes.cast(buf, ctypes.c_void_p) if buf else None, None, 0, frames[0].height)
        assert rc == 0
        return dst


class Image(ctypes.Structure):
    # bandfx_image of the library's own API (bandfx.h).
    _fields_ = [("data", ctypes.c_void_p * 4), ("linesize", ctypes.c_int * 4), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("layout", ctypes.c_int)]


class RenderOptions(ctypes.Structure):
    _fields_ = [("seeded", ctypes.c_int), ("seed", ctypes.c_uint64)]


class Api:
    """The library's own C API (bandfx.h), for the layouts beyond the eight
    codes of the entry points."""

    def __init__(self, library):
        lib = self.lib = library.lib
        lib.bandfx_layout_name.restype = ctypes.c_char_p
        lib.bandfx_layout_by_name.argtypes = [ctypes.c_char_p]
        lib.bandfx_plane_size.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(ctypes.c_int)]
        lib.bandfx_block_new.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        lib.bandfx_block_new.restype = ctypes.c_void_p
        lib.bandfx_block_free.argtypes = [ctypes.c_void_p]
        lib.bandfx_render_band.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.POINTER(Image),
                                           ctypes.POINTER(Image), ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(RenderOptions)]

    def layout_names(self):
        return [self.lib.bandfx_layout_name(self.lib.bandfx_layout_at(i)).decode()
                for i in range(self.lib.bandfx_layout_count())]

    def planes(self, layout, width, height):
        """(bytes a row, rows) of each plane of a width x height frame."""
        code = self.lib.bandfx_layout_by_name(layout.encode())
        row_bytes, rows, out = ctypes.c_int64(), ctypes.c_int(), []
        for p in range(self.lib.bandfx_layout_planes(code)):
            assert self.lib.bandfx_plane_size(code, p, width, height, ctypes.byref(row_bytes), ctypes.byref(rows)) == 0
            out.append((row_bytes.value, rows.value))
        return out

    def image(self, layout, flat, width, height):
        """An image over `flat`, the planes' packed rows back to back."""
        image = Image(width=width, height=height, layout=self.lib.bandfx_layout_by_name(layout.encode()))
        offset = 0
        for p, (row_bytes, rows) in enumerate(self.planes(layout, width, height)):
            image.data[p], image.linesize[p] = flat.ctypes.data + offset, row_bytes
            offset += row_bytes * rows
        assert offset == flat.nbytes, "the planes fill the buffer"
        return image

    def render(self, effect, layout, picture, width, height, strength, seed=None):
        """One bandfx_render_band call over the whole frame of `picture`, whose
        bytes are the layout's planes back to back; the result in its shape."""
        src = np.ascontiguousarray(picture).reshape(-1)
        dst = np.zeros_like(src)
        block = self.lib.bandfx_block_new(effect.encode(), strength, None)
        options = RenderOptions(seeded=int(seed is not None), seed=seed or 0)
        try:
            images = [self.image(layout, frame, width, height) for frame in (dst, src)]
            rc = self.lib.bandfx_render_band(effect.encode(), block, ctypes.byref(images[0]), ctypes.byref(images[1]),
                                             0, height, ctypes.byref(options))
        finally:
            self.lib.bandfx_block_free(block)
        assert rc == 0, (effect, layout, rc)
        return dst.reshape(picture.shape)


def reorder(picture, from_code, to_code):
    """Packed pixels of one code in another: colour bytes to their places,
    byte 3 carried over, 255 where the source has none, dropped where the
    target has none."""
    in_bytes, in_rgb = PACKED_LAYOUT[from_code]
    out_bytes, out_rgb = PACKED_LAYOUT[to_code]
    out = np.full(picture.shape[:2] + (out_bytes,), 255, np.uint8)
    for i, o in zip(in_rgb, out_rgb):
        out[..., o] = picture[..., i]
    if in_bytes == 4 and out_bytes == 4:
        out[..., 3] = picture[..., 3]
    return out


def host_work_code(library, effect, order):
    """The format a host runs `effect` in for an array of `order`: the
    library's answer, except that a packed array stays packed when the answer
    is planar (the effect's packed paths take it as it is)."""
    code = ORDER_CODES[order]
    answer = library.negotiate(effect, code)
    return code if answer == 0 and code != 0 else answer


def library_bytes(library, effect, order, picture, block):
    """What the library gives for `picture` in `order`, as a host negotiating
    the format gets it."""
    code = ORDER_CODES[order]
    work = host_work_code(library, effect, order)
    if work == code:
        return library.render(effect, code, picture, block)
    return reorder(library.render(effect, work, reorder(picture, code, work), block), work, code)


def check_views(effect, order, cases):
    """Each view of `cases` gives the bytes of its contiguous copy, and is left as it was."""
    for name, view in cases.items():
        before = view.copy()
        got = bandfx.apply(effect, view, 7000, order=order, seed=11)
        want = bandfx.apply(effect, np.ascontiguousarray(view), 7000, order=order, seed=11)
        np.testing.assert_array_equal(got, want, err_msg=name)
        np.testing.assert_array_equal(view, before, err_msg=f"{name}: input changed")
        assert got.flags.c_contiguous and got.shape == view.shape


def block_layout(fields):
    """(name, struct format, offset) of each field and the block's size: the
    fields lie in order, 32-bit integers and doubles in native byte order, each
    at the next offset its size divides, as a C struct of them lays them out."""
    layout, offset, align = [], 0, 1
    for name, field in fields.items():
        fmt = "=i" if field.integer else "=d"
        width = struct.calcsize(fmt)
        offset = -(-offset // width) * width
        layout.append((name, fmt, offset))
        offset += width
        align = max(align, width)
    return layout, -(-offset // align) * align


def make_picture(shape, seed=1):
    """Gradients with noise on top: edges and smooth runs for every effect."""
    rng = np.random.default_rng(seed)
    grid = np.indices(shape[:2]).astype(np.int64)
    base = (grid[0] * 7 + grid[1] * 3) % 256
    if len(shape) == 3:
        base = base[..., None] + np.arange(shape[2]) * 60
    noise = rng.integers(-40, 40, shape)
    return np.clip(base + noise, 0, 255).astype(np.uint8)


# The orders taken in the layout's own format, with the array of a width x
# height frame as PyAV's VideoFrame.to_ndarray() gives it (ours where PyAV has
# none), and the steps its width and height go by.
LAYOUT_SHAPES = {
    "yuv420p": (lambda w, h: (h * 3 // 2, w), (2, 2)),
    "yuva420p": (lambda w, h: (h * 5 // 2, w), (2, 2)),
    "yuv422p": (lambda w, h: (h * 2, w), (2, 1)),
    "yuva422p": (lambda w, h: (h * 3, w), (2, 1)),
    "yuv444p": (lambda w, h: (3, h, w), (1, 1)),
    "yuva444p": (lambda w, h: (4, h, w), (1, 1)),
    "gray": (lambda w, h: (h, w), (1, 1)),
    "nv12": (lambda w, h: (h * 3 // 2, w), (2, 2)),
    "nv21": (lambda w, h: (h * 3 // 2, w), (2, 2)),
    "yuyv422": (lambda w, h: (h, w, 2), (2, 1)),
    "uyvy422": (lambda w, h: (h, w, 2), (2, 1)),
    "argb": (lambda w, h: (h, w, 4), (1, 1)),
    "abgr": (lambda w, h: (h, w, 4), (1, 1)),
    "0rgb": (lambda w, h: (h, w, 4), (1, 1)),
    "0bgr": (lambda w, h: (h, w, 4), (1, 1)),
}


def _word_shapes():
    """The word orders: (shape of a width x height frame, size steps, depth),
    PyAV's shape where it has one (ours for the rest)."""
    families = [  # (names at their depths, shape, steps)
        (("yuv420p10", "yuv420p12", "yuv420p16", "p010", "p016"), lambda w, h: (h * 3 // 2, w), (2, 2)),
        (("yuva420p10", "yuva420p16"), lambda w, h: (h * 5 // 2, w), (2, 2)),
        (("yuv422p10", "yuv422p12", "yuv422p16"), lambda w, h: (h * 2, w), (2, 1)),
        (("yuva422p10", "yuva422p12", "yuva422p16"), lambda w, h: (h * 3, w), (2, 1)),
        (("yuv444p10", "yuv444p12", "yuv444p16"), lambda w, h: (3, h, w), (1, 1)),
        (("yuva444p10", "yuva444p12", "yuva444p16"), lambda w, h: (4, h, w), (1, 1)),
        (("gray10", "gray16"), lambda w, h: (h, w), (1, 1)),
        # H x W x 3 of R, G, B words for planar RGB too, as PyAV gives it.
        (("rgb48", "bgr48", "gbrp10", "gbrp12", "gbrp16"), lambda w, h: (h, w, 3), (1, 1)),
        (("rgba64", "bgra64"), lambda w, h: (h, w, 4), (1, 1)),
    ]
    depth_of = lambda name: 16 if name[-2:] in ("48", "64") else int(name[-2:])
    return {n: (shape, steps, depth_of(n)) for names, shape, steps in families for n in names}


WORD_SHAPES = _word_shapes()


def layout_shape(order, width, height):
    if order in WORD_SHAPES:
        return WORD_SHAPES[order][0](width, height)
    return LAYOUT_SHAPES[order][0](width, height)


def make_words(shape, depth, seed=1):
    """Ramps and noise over a word order's range, with one word in 50 set
    above the depth (up to 0xFFFF), which the core clamps."""
    rng = np.random.default_rng(seed)
    grid = np.indices(shape[:2]).astype(np.int64)
    top = (1 << depth) - 1
    base = (grid[0] * 7 + grid[1] * 3) * (top // 255) % (top + 1)
    if len(shape) == 3:
        base = base[..., None] + np.arange(shape[2]) * (top // 4)
    words = np.clip(base + rng.integers(-top // 6, top // 6, shape), 0, top)
    high = rng.random(shape) < 0.02
    words[high] = rng.integers(top, 0x10000, size=int(high.sum()))
    return words.astype(np.uint16)


def picture_for(order, width, height, seed=1):
    if order in WORD_SHAPES:
        return make_words(layout_shape(order, width, height), WORD_SHAPES[order][2], seed)
    if order in LAYOUT_SHAPES:
        return make_picture(layout_shape(order, width, height), seed)
    if order == "yuv420p":
        return make_picture((height * 3 // 2, width), seed)
    return make_picture((height, width, 3 if ORDER_CODES[order] in (2, 3) else 4), seed)
