"""Plots with matplotlib, when it is installed: a module's transfer curve and signals over time,
in volts (1.0 on the host's scale is 10 volts), the axes labelled with the pins' names."""

from __future__ import annotations

import importlib
import os
from typing import Any, Mapping, Optional, Union

import numpy as np
import numpy.typing as npt

from ._host import Plugin, load

VOLTS_PER_UNIT = 10.0


def _pyplot() -> Any:
    try:
        return importlib.import_module("matplotlib.pyplot")
    except ImportError:
        raise ImportError("qn's plots need matplotlib (Debian: python3-matplotlib)") from None


def _axes(ax: Any) -> Any:
    if ax is not None:
        return ax
    _, ax = _pyplot().subplots()
    return ax


def sweep_curve(plugin: Union[Plugin, str, "os.PathLike[str]"], sweep: Optional[str] = None, points: int = 221,
                low: float = -0.5, high: float = 10.5,
                inputs: Optional[Mapping[str, npt.ArrayLike]] = None, rate: float = 44100,
                ) -> tuple[str, npt.NDArray[np.float64], dict[str, npt.NDArray[np.float64]]]:
    """The transfer curve measured in one run of a fresh instance: input `sweep` (default the
    first input) from `low` to `high` volts, the other inputs held (`inputs`, as for process).
    Returns the swept pin's name, the swept volts and {output name: volts}."""
    loaded = plugin if isinstance(plugin, Plugin) else load(plugin)
    try:
        swept = loaded.pin(sweep) if sweep is not None else loaded.inputs[0]
        volts = np.linspace(low, high, int(points))
        held = dict(inputs or {})
        held[f"#{swept.index}"] = (volts / VOLTS_PER_UNIT).astype(np.float32)
        instance = loaded.make(rate=rate, block=max(1, int(points)))
        outputs = instance.process(held)
        instance.close()
    finally:
        if loaded is not plugin:
            loaded.close()
    return swept.name, volts, {name: out.astype(np.float64) * VOLTS_PER_UNIT
                               for name, out in outputs.items()}


def plot_curve(plugin: Union[Plugin, str, "os.PathLike[str]"], sweep: Optional[str] = None,
               points: int = 221, low: float = -0.5, high: float = 10.5,
               inputs: Optional[Mapping[str, npt.ArrayLike]] = None, ax: Any = None) -> Any:
    """Plots every output of the module (a qn.Plugin or a file) against input `sweep` (default
    the first) swept from `low` to `high` volts; returns the matplotlib axes."""
    swept, volts, outputs = sweep_curve(plugin, sweep, points, low, high, inputs)
    ax = _axes(ax)
    for name, out in outputs.items():
        ax.plot(volts, out, label=name)
    ax.set_xlabel(f"{swept} (V)")
    ax.set_ylabel(f"{next(iter(outputs))} (V)" if len(outputs) == 1 else "outputs (V)")
    ax.grid(True, alpha=0.3)
    if len(outputs) > 1:
        ax.legend()
    return ax


def plot_signals(signals: Mapping[str, npt.ArrayLike], rate: float = 44100, ax: Any = None,
                 title: Optional[str] = None) -> Any:
    """Plots signals on the host scale over time, in volts: `signals` maps names (pin names, as
    a process() result has them) to arrays; returns the matplotlib axes."""
    ax = _axes(ax)
    for name, samples in signals.items():
        values = np.asarray(samples, dtype=np.float64)
        seconds = np.arange(values.size) / float(rate)
        ax.plot(seconds, values * VOLTS_PER_UNIT, label=str(name))
    ax.set_xlabel("time (s)")
    ax.set_ylabel(f"{next(iter(signals))} (V)" if len(signals) == 1 else "volts")
    ax.grid(True, alpha=0.3)
    if title:
        ax.set_title(title)
    if signals:
        ax.legend()
    return ax
