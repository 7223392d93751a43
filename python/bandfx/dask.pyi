# SPDX-License-Identifier: MIT
import os
from collections.abc import Sequence
from typing import TypedDict

import dask.array
import dask.delayed
import distributed
import numpy
import numpy.typing

from . import Order, Samples, WordOrder

def frame_seed(seed: int, index: int) -> int:
    """The "Ground Glass" seed of frame `index` of the whole array for apply(..., seed=seed)."""

def frame_strength(strength: int, strength_end: int | None, count: int, index: int) -> int:
    """The strength of frame `index` of `count`: constant, or the ramp to `strength_end` rounded."""

def apply(
    effect: str,
    frames: dask.array.Array | Samples,
    strength: int = 5000,
    *,
    strength_end: int | None = None,
    order: Order | WordOrder | None = None,
    threads: int | None = None,
    seed: int | None = None,
    depth: int | None = None,
    **fields: float,
) -> dask.array.Array:
    """A Dask array: `effect` applied to each frame of `frames`, by its place in the whole array."""

class FilesSummary(TypedDict):
    done: list[str]
    failed: dict[str, str]

def apply_files(
    effect: str,
    sources: list[str | os.PathLike[str]],
    targets: list[str | os.PathLike[str]],
    strength: int = 5000,
    *,
    order: Order | WordOrder | None = None,
    threads: int | None = None,
    seed: int | None = None,
    depth: int | None = None,
    **fields: float,
) -> dask.delayed.Delayed:
    """A delayed job, one task per .npy file; computed, it gives the files done and those failed with why."""

def apply_video(
    effect: str,
    source: str | os.PathLike[str],
    target: str | os.PathLike[str],
    strength: int = 5000,
    *,
    strength_end: int | None = None,
    seconds: float = 10,
    lossless: bool = False,
    threads: int | None = None,
    options: Sequence[str] = (),
    client: distributed.Client | None = None,
    cli: str = "bandfx",
    ffmpeg: str = "ffmpeg",
    ffprobe: str = "ffprobe",
) -> str:
    """Renders one video on the cluster in pieces cut at keyframes, joined as one `bandfx apply` writes it."""
