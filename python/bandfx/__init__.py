# SPDX-License-Identifier: MIT
"""bandfx: the library's video effects on numpy arrays of uint8 and uint16.

    >>> import bandfx, numpy as np
    >>> out = bandfx.apply("Swirl", np.zeros((480, 640, 3), np.uint8), 7000)

effects() lists the effects, fields(effect) their settable fields and
apply(effect, image, ...) runs one; help(bandfx.apply) tells the rest.
bandfx.dask applies an effect on Dask: to arrays of frames, folders of files and
video files.

The functions here are plain Python over the compiled module, so that they
pickle by name and can be sent to another process (multiprocessing,
concurrent.futures, Dask); the process they reach imports bandfx itself.
"""

from . import _bandfx
from ._bandfx import Field, __version__

__all__ = ["Field", "apply", "effects", "fields", "__version__"]


def effects():
    return _bandfx.effects()


def fields(effect, strength=5000):
    return _bandfx.fields(effect, strength)


def apply(effect, image, strength=5000, *, order=None, threads=0, seed=None, depth=None, **fields):
    return _bandfx.apply(effect, image, strength, order=order, threads=threads, seed=seed, depth=depth, **fields)


# The compiled functions' texts, less their first lines (the signatures,
# which Python now reads from the functions themselves).
for _function in (effects, fields, apply):
    _function.__doc__ = getattr(_bandfx, _function.__name__).__doc__.split("\n\n", 1)[-1]
del _function
