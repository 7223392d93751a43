# SPDX-License-Identifier: MIT
"""bandfx: the library's video effects on numpy arrays of uint8.

    >>> import bandfx, numpy as np
    >>> out = bandfx.apply("Swirl", np.zeros((480, 640, 3), np.uint8), 7000)

effects() lists the effects, fields(effect) their settable fields and
apply(effect, image, ...) runs one; help(bandfx.apply) tells the rest.
"""

from ._bandfx import Field, __version__, apply, effects, fields

__all__ = ["Field", "apply", "effects", "fields", "__version__"]
