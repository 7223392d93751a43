# SPDX-License-Identifier: MIT
"""What a call holds at its peak, and the bytes of orders the library does not
take as they are."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import bandfx
from kit import ORDER_CODES, PACKED_ORDERS, WORD_SHAPES, host_work_code, library_bytes, picture_for

# Measured in a fresh interpreter, so that nothing an earlier test left in the
# allocator hides the call's own pages. The peak is the process's VmHWM:
# ru_maxrss keeps the parent's peak across exec.
PEAK = textwrap.dedent("""
    import sys
    import numpy as np
    import bandfx
    def peak():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    effect, order, size, dtype = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    shape = bandfx._bandfx._frame_shape(order, size, size)
    picture = np.empty(shape, dtype)
    picture.reshape(shape[0], -1)[...] = (np.arange(shape[0], dtype=dtype) * 7)[:, None]
    # Threads and the module's own pages.
    bandfx.apply(effect, np.zeros(bandfx._bandfx._frame_shape(order, 64, 64), dtype), order=order)
    before = peak()
    out = bandfx.apply(effect, picture, order=order)
    print((peak() - before) * 1024 / out.nbytes)
""")


# The peak over a call, in output sizes: the output, with 0.2 for the
# allocator and the threads' stacks, and for a repacked layout the frame and
# the result in its work layout. An effect that takes RGB24 reads a packed array
# of any order where it lies and writes the output (the colour bytes' order
# plays no part in its packed paths); a pass-through copies the array; a
# layout's planes are read where they lie. The word orders the same, a
# pass-through through the library's copy (it clamps the words) and planar
# RGB as the packed words of its work layout, which PyAV's array is.
@pytest.mark.parametrize("effect, order, most", [
    ("Swirl", "bgra", 1.2),
    ("Swirl", "bgr", 1.2),
    ("Emboss", "bgr", 1.2),
    ("Swirl", "rgba", 1.2),
    ("Zoom Blur", "bgrx", 1.2),
    ("Comicbook", "rgb", 1.2),   # a pass-through on an order it does not take
    ("Stretch", "rgbx", 1.2),
    ("Sketch", "bgr", 1.2),      # packed paths of its own for every order
    ("Swirl", "yuv444p", 1.2),
    ("Emboss", "gray", 1.2),
    ("Swirl", "nv12", 3.2),
    ("Zoom Blur", "argb", 3.2),
    ("Swirl", "yuv420p10", 1.2),
    ("Emboss", "yuva444p12", 1.2),
    ("Comicbook", "yuv422p10", 1.2),
    ("Sketch", "gray16", 1.2),
    ("Zoom Blur", "rgba64", 1.2),
    ("Swirl", "gbrp12", 1.2),
    ("Pinch", "p010", 3.2),
])
def test_peak_memory_of_a_call(effect, order, most):
    dtype = "uint16" if order in WORD_SHAPES else "uint8"
    run = subprocess.run([sys.executable, "-c", PEAK, effect, order, "3000", dtype], capture_output=True, text=True,
                         timeout=120, check=True)
    extra = float(run.stdout)
    assert 0.9 < extra < most, f"{effect} {order}: {extra:.2f} x the output at the peak"


# Every effect and order the library does not take as it is, whose result is
# the negotiated format's moved back: widths 1 .. 67 (every remainder of a
# row's pixels) on odd heights.
REORDERED = [(e, o) for e in bandfx.effects() if e != "Ground Glass" for o in PACKED_ORDERS]


@pytest.mark.parametrize("effect, order", REORDERED)
def test_reordered_results_of_every_width(library, effect, order):
    if host_work_code(library, effect, order) == ORDER_CODES[order]:
        pytest.skip("the effect takes the order as it is")
    block = library.block(effect, 8000)
    for width in range(1, 68):
        height = (1, 3, 5, 9, 17)[width % 5]
        picture = picture_for(order, width, height, seed=width)
        got = bandfx.apply(effect, picture, 8000, order=order)
        want = library_bytes(library, effect, order, picture, block)
        np.testing.assert_array_equal(got, want, err_msg=f"{effect} {order} {width} x {height}")
        assert got.flags.c_contiguous and got.flags.owndata and got.shape == picture.shape
