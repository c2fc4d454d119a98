"""qn: load modules of the QN plug-in ABI into Python and run them on numpy arrays.

    import numpy as np, qn
    shaper = qn.load("DK_3BPShaper.so")
    out = shaper.make(rate=48000).process({"control": np.linspace(0, 1, 48000)})

Arrays are float samples on the host's scale (1.0 is 10 volts); a number holds an input at
that many volts or sets a value pin; an input left out holds its default. Errors derive from
qn.QnError. See docs/python.md, and `python -m qn --help`.
"""

from ._version import __version__
from ._extension import require_extension as _require_extension

_require_extension()

from ._errors import (  # noqa: E402
    ArgumentError,
    ArgumentTypeError,
    ClosedError,
    DefaultTextWarning,
    LoadError,
    ModuleCrashed,
    ModuleTimeout,
    PluginError,
    QnError,
    QnWarning,
)
from ._types import Pin, PlugState  # noqa: E402
from ._host import Instance, Plugin, load  # noqa: E402
from ._validate import validate  # noqa: E402
from ._plot import plot_curve, plot_signals  # noqa: E402

IDLE = PlugState.IDLE
ONE_SHOT = PlugState.ONE_SHOT
STREAMING = PlugState.STREAMING

__all__ = [
    "IDLE",
    "ONE_SHOT",
    "STREAMING",
    "ArgumentError",
    "ArgumentTypeError",
    "ClosedError",
    "DefaultTextWarning",
    "Instance",
    "LoadError",
    "ModuleCrashed",
    "ModuleTimeout",
    "Pin",
    "PlugState",
    "Plugin",
    "PluginError",
    "QnError",
    "QnWarning",
    "__version__",
    "load",
    "plot_curve",
    "plot_signals",
    "validate",
]
