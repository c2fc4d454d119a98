"""Plots with matplotlib, when it is installed: a module's transfer curve and signals over time.
Volts on the axes (1.0 on the host's scale is 10 volts)."""

import numpy as np

VOLTS_PER_UNIT = 10.0


def _pyplot():
    try:
        import matplotlib.pyplot as pyplot
    except ImportError:
        raise ImportError("qn's plots need matplotlib (Debian: python3-matplotlib)") from None
    return pyplot


def _axes(ax):
    if ax is not None:
        return ax
    _, ax = _pyplot().subplots()
    return ax


def sweep_curve(plugin, sweep=None, points=221, low=-0.5, high=10.5, inputs=None, rate=44100):
    """The transfer curve measured in one run: input `sweep` (default the first input) from
    `low` to `high` volts, the other inputs held (`inputs`, as for process). Returns the swept
    volts and {output name: volts}."""
    from ._host import Plugin, load

    if not isinstance(plugin, Plugin):
        plugin = load(plugin)
    if sweep is None:
        sweep = plugin.inputs[0].name
    volts = np.linspace(low, high, int(points))
    samples = (volts / VOLTS_PER_UNIT).astype(np.float32)
    held = dict(inputs or {})
    held[sweep] = samples
    outputs = plugin.make(rate=rate, block=max(1, int(points))).process(held)
    return volts, {name: out.astype(np.float64) * VOLTS_PER_UNIT for name, out in outputs.items()}


def plot_curve(plugin, sweep=None, points=221, low=-0.5, high=10.5, inputs=None, ax=None):
    """Plots every output of the module against input `sweep` swept from `low` to `high`
    volts; returns the matplotlib axes."""
    volts, outputs = sweep_curve(plugin, sweep, points, low, high, inputs)
    ax = _axes(ax)
    for name, out in outputs.items():
        ax.plot(volts, out, label=name)
    swept = sweep if isinstance(sweep, str) else None
    ax.set_xlabel(f"{swept or 'input'} (V)")
    ax.set_ylabel("output (V)")
    ax.grid(True, alpha=0.3)
    if len(outputs) > 1:
        ax.legend()
    return ax


def plot_signals(signals, rate=44100, ax=None, title=None):
    """Plots signals on the host scale over time, in volts: `signals` maps names to arrays
    (a process() result, or inputs and outputs together); returns the matplotlib axes."""
    ax = _axes(ax)
    for name, samples in signals.items():
        samples = np.asarray(samples, dtype=np.float64)
        seconds = np.arange(samples.size) / float(rate)
        ax.plot(seconds, samples * VOLTS_PER_UNIT, label=str(name))
    ax.set_xlabel("time (s)")
    ax.set_ylabel("volts")
    ax.grid(True, alpha=0.3)
    if title:
        ax.set_title(title)
    if signals:
        ax.legend()
    return ax
