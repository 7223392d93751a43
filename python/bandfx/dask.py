# SPDX-License-Identifier: MIT
"""bandfx over Dask arrays of frames: one task per chunk of frames, run by any
Dask scheduler (a distributed.Client's cluster, or Dask's threads locally).

    >>> import dask.array as da, numpy as np, bandfx.dask
    >>> video = da.zeros((240, 480, 640, 3), np.uint8, chunks=(24, -1, -1, -1))
    >>> out = bandfx.dask.apply("Swirl", video, 2000, strength_end=9000)
    >>> frames = out.compute()

Each frame comes out as bandfx.apply gives it for the strength and seed of
its place in the whole array, so any chunking gives the same bytes. Every
machine that runs tasks needs bandfx (and numpy, dask) installed.
"""

import math
import operator
import os
import uuid

import dask
import dask.array as da
import numpy as np
from dask.base import tokenize

import bandfx
from bandfx import _bandfx

__all__ = ["apply", "apply_files", "frame_seed", "frame_strength"]

_MASK = (1 << 64) - 1


def _splitmix64(x):
    x = (x + 0x9E3779B97F4A7C15) & _MASK
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & _MASK
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & _MASK
    return x ^ (x >> 31)


def frame_seed(seed, index):
    """The seed frame `index` (counted over the whole array) gets from
    apply(..., seed=seed): "Ground Glass" grain that differs from frame to
    frame and repeats for the same seed, however the array is chunked."""
    return _splitmix64((_splitmix64(operator.index(seed) & _MASK) + operator.index(index)) & _MASK)


def frame_strength(strength, strength_end, count, index):
    """The strength of frame `index` of `count` frames: `strength` throughout
    when `strength_end` is None, else a ramp from `strength` at the first frame
    to `strength_end` at the last, rounded to the nearest int (halves up)."""
    if strength_end is None or count < 2:
        return strength
    steps = count - 1
    return strength + (2 * (strength_end - strength) * index + steps) // (2 * steps)


def _strength(value, what):
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    return operator.index(value)


def _call_threads():
    # On a worker a call takes as many threads as the worker has, not one per
    # CPU of the machine the worker shares; elsewhere one per CPU.
    try:
        from distributed import get_worker

        worker = get_worker()
    except (ImportError, ValueError):
        return 0
    state = getattr(worker, "state", None)  # older versions keep it on the worker itself
    return state.nthreads if state is not None else worker.nthreads


def _render_chunk(chunk, settings, block_info=None):
    first = block_info[0]["array-location"][0][0]
    threads = settings["threads"] if settings["threads"] is not None else _call_threads()
    seed = settings["seed"]
    out = np.empty_like(chunk)
    for i in range(chunk.shape[0]):
        index = first + i
        out[i] = bandfx.apply(settings["effect"], chunk[i],
                              frame_strength(settings["strength"], settings["strength_end"], settings["count"], index),
                              order=settings["order"], threads=threads,
                              seed=None if seed is None else frame_seed(seed, index), **settings["fields"])
    return out


def apply(effect, frames, strength=5000, *, strength_end=None, order=None, threads=None, seed=None, **fields):
    """A Dask array: `effect` applied to each frame of `frames`.

    frames        a uint8 Dask array (a numpy array is taken as one chunk) of
                  N frames, each of the shape bandfx.apply takes for `order`:
                  N x H x W x C for the packed orders, N x (H * 3 / 2) x W for
                  "yuv420p", N x 3 x H x W for "yuv444p" and so on. Chunks may
                  cut the frames anywhere
                  along axis 0; chunks that cut a frame are first joined into
                  whole frames.
    strength      the strength of every frame, or of the first with strength_end.
    strength_end  the strength of the last frame: the frames between ramp from
                  one to the other by their index in the whole array (see
                  frame_strength).
    order         the frames' channel order, as bandfx.apply takes it.
    threads       the threads of each bandfx.apply call; None for as many as
                  the Dask worker running it has (one per CPU elsewhere).
    seed          "Ground Glass": frame i draws its grain from frame_seed(seed, i),
                  so any chunking gives the same grain. Without a seed every
                  frame (and every compute) draws fresh grain.
    **fields      fields of the effect, as bandfx.apply takes them.

    The settings are checked here, on a small frame, so that a bad effect,
    order, field or strength raises now rather than in a task.
    """
    frames = frames if isinstance(frames, da.Array) else da.asarray(frames)
    if frames.dtype != np.uint8:
        raise TypeError(f"frames must be a uint8 array, not {frames.dtype}")
    if frames.ndim < 3:
        raise ValueError("frames must be N frames of an order's shape (N x H x W x C, N x (H * 3 / 2) x W with "
                         "order='yuv420p', ...); not " + " x ".join(str(n) for n in frames.shape))
    count = frames.shape[0]
    if math.isnan(count) or any(math.isnan(n) or n == 0 for n in frames.shape[1:]):
        raise ValueError(f"frames must have known, non-zero sizes, not {frames.shape}")
    # A frame's shape as bandfx.apply checks it; the probe below is the
    # smallest frame of that order.
    try:
        frame_order = _bandfx._frame_size(frames.shape[1:], order)[0]
    except ValueError as error:
        raise ValueError(f"frames of {' x '.join(str(n) for n in frames.shape[1:])}: {error}") from None
    strength = _strength(strength, "strength")
    if strength_end is not None:
        strength_end = _strength(strength_end, "strength_end")
    probe = np.zeros(_bandfx._frame_shape(frame_order, 2, 2), np.uint8)
    for s in {strength, strength if strength_end is None else strength_end}:
        bandfx.apply(effect, probe, s, order=order, threads=1 if threads is None else threads, seed=seed, **fields)

    settings = {"effect": effect, "strength": strength, "strength_end": strength_end, "count": count,
                "order": order, "threads": threads, "seed": seed, "fields": dict(fields)}
    whole = frames.rechunk({axis: -1 for axis in range(1, frames.ndim)})
    # Without a seed the grain is fresh on every call: so are the keys.
    name = "bandfx-" + (tokenize(whole, settings) if seed is not None else uuid.uuid4().hex)
    return whole.map_blocks(_render_chunk, settings=settings, dtype=np.uint8,
                            meta=np.empty((0,) * whole.ndim, np.uint8), name=name)



def _render_file(source, target, index, settings):
    # One file's task: its failure is its result, so the others go on. Each
    # message names the file or folder it is about.
    step = f"cannot read {source}"
    try:
        picture = np.load(source, allow_pickle=False)
        step = f"cannot apply {settings['effect']!r} to {source}"
        seed = settings["seed"]
        threads = settings["threads"] if settings["threads"] is not None else _call_threads()
        out = bandfx.apply(settings["effect"], picture, settings["strength"], order=settings["order"],
                           threads=threads, seed=None if seed is None else frame_seed(seed, index),
                           **settings["fields"])
        folder = os.path.dirname(os.path.abspath(target))
        step = f"cannot write {target} into the folder {folder}"
        os.makedirs(folder, exist_ok=True)
        # Written whole or not at all: a failed write leaves no half file, and
        # a task run again (its worker lost) replaces the target whole.
        partial = f"{target}.{uuid.uuid4().hex}.partial"
        try:
            with open(partial, "wb") as f:
                np.save(f, out, allow_pickle=False)
            os.replace(partial, target)
        finally:
            if os.path.exists(partial):
                os.remove(partial)
        return source, None
    except Exception as error:  # noqa: BLE001 - every failure is reported, none stops the others
        return source, f"{step}: {type(error).__name__}: {error}"


def _unwritable(folder):
    # Why this process cannot make or write files in `folder`: its nearest
    # part that exists is not a folder, or not writable; None when it can, or
    # when no part of it exists here (the workers may see other folders than
    # the client does: they report it per file).
    while not os.path.lexists(folder):
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent
    if not os.path.isdir(folder):
        return f"{folder} is not a folder"
    return None if os.access(folder, os.W_OK | os.X_OK) else f"{folder} is not writable"


def _summary(results):
    return {"done": [source for source, error in results if error is None],
            "failed": {source: error for source, error in results if error is not None}}


def apply_files(effect, sources, targets, strength=5000, *, order=None, threads=None, seed=None, **fields):
    """A dask.delayed job: `effect` applied to each picture file of `sources`,
    written to the file of `targets` at the same place; one task per file.

    The pictures are numpy .npy files, each one array as bandfx.apply takes it
    (np.save(path, frame)); folders of targets are made as needed, and a target
    is written whole or not at all. Computing the job gives
    {"done": [sources...], "failed": {source: "cannot read SOURCE: Error: text", ...}}:
    a file that cannot be read, applied or written is named there, with the
    file or folder at fault, and the others go on. An output folder that
    cannot be written here (not writable, or under a file) raises
    PermissionError before any task; one the workers cannot write is reported
    for each file. A worker lost mid-run has its files run again by Dask; each
    target is still written whole.
    With `seed`, "Ground Glass" gives file i the grain of frame_seed(seed, i).
    The effect and strength are checked here; an order or field that does not
    fit is reported for each file it fails. Every worker must reach the files
    at the same paths.
    """
    sources, targets = [os.fspath(p) for p in sources], [os.fspath(p) for p in targets]
    if len(sources) != len(targets):
        raise ValueError(f"{len(sources)} sources but {len(targets)} targets")
    strength = _strength(strength, "strength")
    settings = {"effect": effect, "strength": strength, "order": order, "threads": threads, "seed": seed,
                "fields": dict(fields)}
    bandfx.fields(effect, strength)  # the effect and strength now; the rest as each file is read
    # An output folder this process cannot write fails the job before any task.
    for folder in sorted({os.path.dirname(os.path.abspath(t)) for t in targets}):
        why = _unwritable(folder)
        if why is not None:
            raise PermissionError(f"cannot write into the output folder {folder}: {why}")
    render = dask.delayed(_render_file)
    results = [render(source, target, i, settings, dask_key_name=f"bandfx-file-{i}-{uuid.uuid4().hex}")
               for i, (source, target) in enumerate(zip(sources, targets))]
    return dask.delayed(_summary)(results)
