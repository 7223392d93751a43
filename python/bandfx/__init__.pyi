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
    image: numpy.typing.NDArray[numpy.uint8],
    strength: int = 5000,
    *,
    order: Order | None = None,
    threads: int = 0,
    seed: int | None = None,
    **fields: float,
) -> numpy.typing.NDArray[numpy.uint8]:
    """A new array: `effect` at `strength` applied to `image`, which is never changed."""
