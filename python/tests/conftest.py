# SPDX-License-Identifier: MIT
"""The fixture of the library the module is compared with."""

import os

import pytest

from kit import Library


@pytest.fixture(scope="session")
def library():
    path = os.environ.get("BANDFX_LIBRARY")
    if not path:
        pytest.fail("BANDFX_LIBRARY must name the built libbandfx.so")
    return Library(path)
