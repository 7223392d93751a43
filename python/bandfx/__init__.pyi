# SPDX-License-Identifier: MIT
from typing import Literal

import numpy
import numpy.typing

__version__: str

# Every order apply() takes (one for each layout of the library).
Order = Literal[
    "rgb", "bgr", "rgba", "bgra", "rgbx", "bgrx",
    "yuv420p", "yuva420p", "yuv422p", "yuva422p", "yuv444p", "yuva444p", "gray", "nv12", "nv21",
    "yuyv422", "uyvy422", "argb", "abgr", "0rgb", "0bgr",
]

# The orders of uint16 arrays: 16-bit little-endian words of 10, 12 or 16 bits
# (one for each word layout of the library; FFmpeg's names less "le").
WordOrder = Literal[
    "yuv420p10", "yuv420p12", "yuv420p16", "yuva420p10", "yuva420p16",
    "yuv422p10", "yuv422p12", "yuv422p16", "yuva422p10", "yuva422p12", "yuva422p16",
    "yuv444p10", "yuv444p12", "yuv444p16", "yuva444p10", "yuva444p12", "yuva444p16",
    "gray10", "gray16", "p010", "p016", "rgb48", "bgr48", "rgba64", "bgra64",
    "gbrp10", "gbrp12", "gbrp16",
]

Samples = numpy.typing.NDArray[numpy.uint8] | numpy.typing.NDArray[numpy.uint16]

class Field:
    """A field of an effect's block, as fields() describes it."""

    @property
    def name(self) -> str: ...
    @property
    def explanation(self) -> str: ...
    @property
    def unit(self) -> str: ...
    @property
    def min(self) -> float: ...
    @property
    def max(self) -> float: ...
    @property
    def value(self) -> float: ...
    @property
    def integer(self) -> bool: ...
    @property
    def follows_strength(self) -> bool: ...

def effects() -> list[str]:
    """The effect names, in the library's catalogue order."""

def fields(effect: str, strength: int = 5000) -> dict[str, Field]:
    """The fields apply() takes as keywords for `effect`, with their values at `strength`."""

def apply(
    effect: str,
    image: Samples,
    strength: int = 5000,
    *,
    order: Order | WordOrder | None = None,
    threads: int = 0,
    seed: int | None = None,
    depth: int | None = None,
    **fields: float,
) -> Samples:
    """A new array of the image's dtype and shape: `effect` at `strength` applied to `image`, which is never changed."""
