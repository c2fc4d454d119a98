"""Plots with matplotlib, when it is installed."""


def _pyplot():
    try:
        import matplotlib.pyplot as pyplot
    except ImportError:
        raise ImportError("qn's plots need matplotlib (Debian: python3-matplotlib)") from None
    return pyplot


def plot_curve(plugin, sweep=None, points=1001, low=0.0, high=1.0, inputs=None, ax=None):
    raise NotImplementedError


def plot_signals(signals, rate=44100, ax=None, title=None):
    raise NotImplementedError
