"""qn: load modules of the QN plug-in ABI into Python and run them on numpy arrays.

    import numpy as np, qn
    shaper = qn.load("DK_3BPShaper.so")
    out = shaper.make(rate=48000).process({"control": np.linspace(0, 1, 48000)})

Arrays are samples on the host's scale (1.0 is 10 volts); a number holds an input at that
many volts; an input left out holds its default. See docs/python.md.
"""

from ._qn import QnError
from ._host import (
    IDLE,
    ONE_SHOT,
    STREAMING,
    Instance,
    ModuleCrashed,
    ModuleTimeout,
    Pin,
    Plugin,
    load,
)
from ._validate import validate
from ._plot import plot_curve, plot_signals

__all__ = [
    "IDLE",
    "ONE_SHOT",
    "STREAMING",
    "Instance",
    "ModuleCrashed",
    "ModuleTimeout",
    "Pin",
    "Plugin",
    "QnError",
    "load",
    "plot_curve",
    "plot_signals",
    "validate",
]
