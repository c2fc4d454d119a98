import os
import pathlib

import pytest


def _folder(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} is not set (ctest sets it)")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def plugins():
    return _folder("QN_PLUGIN_DIR")


@pytest.fixture(scope="session")
def test_plugins():
    return _folder("QN_TEST_PLUGIN_DIR")


@pytest.fixture(scope="session")
def qnhost():
    return os.environ.get("QNHOST") or pytest.skip("QNHOST is not set (ctest sets it)")


@pytest.fixture(scope="session")
def shaper3(plugins):
    return plugins / "DK_3BPShaper.so"
