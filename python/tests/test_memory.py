# SPDX-License-Identifier: MIT
"""What a call holds at its peak, and the bytes of results reordered where
they were rendered."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import bandfx
from kit import ORDER_CODES, PACKED_ORDERS, host_work_code, library_bytes, picture_for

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
    effect, order, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    shape = bandfx._bandfx._frame_shape(order, size, size)
    picture = np.empty(shape, np.uint8)
    picture.reshape(shape[0], -1)[...] = (np.arange(shape[0], dtype=np.uint8) * 7)[:, None]
    # Threads and the module's own pages.
    bandfx.apply(effect, np.zeros(bandfx._bandfx._frame_shape(order, 64, 64), np.uint8), order=order)
    before = peak()
    out = bandfx.apply(effect, picture, order=order)
    print((peak() - before) * 1024 / out.nbytes)
""")


# The peak over a call, in output sizes: the output, and for an order the
# effect does not take its copy of the source in the effect's format (as large
# as the output when the pixels keep their size), with 0.2 for the allocator
# and the threads' stacks. A reordered result of as many bytes a pixel is
# rendered into the output itself (a work destination besides would make 3).
@pytest.mark.parametrize("effect, order, most", [
    ("Swirl", "bgra", 1.2),      # taken as it is
    ("Swirl", "bgrx", 1.2),      # the bytes of BGRA
    ("Swirl", "rgba", 2.2),      # source copied into BGRA, result reordered in place
    ("Comicbook", "rgbx", 2.2),
    ("Swirl", "yuv444p", 1.2),   # a layout's planes read where they lie
    ("Emboss", "gray", 1.2),
    ("Swirl", "nv12", 3.2),      # a repacked layout: the frame and the result in its work layout
    ("Zoom Blur", "argb", 3.2),
])
def test_peak_memory_of_a_call(effect, order, most):
    run = subprocess.run([sys.executable, "-c", PEAK, effect, order, "3000"], capture_output=True, text=True,
                         timeout=120, check=True)
    extra = float(run.stdout)
    assert 0.9 < extra < most, f"{effect} {order}: {extra:.2f} x the output at the peak"


# Every effect and order whose result is reordered: widths 1 .. 67 (every
# remainder of a row's pixels) on odd heights.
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
