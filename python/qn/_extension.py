"""The compiled part of qn is built for one Python: another one gets a message that says which,
instead of "No module named 'qn._qn'"."""

from __future__ import annotations

import importlib.machinery
import os
import sys

from ._version import BUILT_FOR_PYTHON, BUILT_FOR_SUFFIX


def require_extension() -> None:
    """Imports qn._qn, or raises ImportError naming the Python it was built for."""
    try:
        from . import _qn  # noqa: F401
    except ImportError as error:
        folder = os.path.dirname(os.path.abspath(__file__))
        present = [name for name in os.listdir(folder) if name.startswith("_qn.")]
        if BUILT_FOR_SUFFIX in importlib.machinery.EXTENSION_SUFFIXES and present:
            raise  # the right Python, another problem: its own message says which
        raise ImportError(
            f"qn's compiled part is built for Python {BUILT_FOR_PYTHON}, not for this Python "
            f"{sys.version.split()[0]} ({sys.executable}): run qn with that Python, or build "
            f"qn for this one (cmake -DQN_PYTHON={sys.executable})", name="qn._qn") from None
