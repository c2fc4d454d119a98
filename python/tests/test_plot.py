"""Plots: the curve drawn is the module's curve measured in one run, in volts."""

import numpy as np
import pytest

import qn
from shaper_reference import curve_samples

pyplot = pytest.importorskip("matplotlib.pyplot")


def test_plot_curve_draws_the_measured_curve(shaper3):
    figure, ax = pyplot.subplots()
    assert qn.plot_curve(shaper3, sweep="Control 0-10v", points=111, inputs={"10": -4},
                         ax=ax) is ax
    (line,) = ax.lines
    volts = np.linspace(-0.5, 10.5, 111)
    np.testing.assert_array_equal(line.get_xdata(), volts)
    expected = curve_samples("DK_3BPShaper", (volts / 10).astype(np.float32),
                             [0, .25, .5, .75, np.float32(-0.4)]).astype(np.float64) * 10
    np.testing.assert_array_equal(line.get_ydata(), expected)
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("Control 0-10v (V)", "Output (V)")
    pyplot.close(figure)


def test_the_swept_pin_is_named_as_the_module_names_it(shaper3):
    # By description number, and by the start of its name: the axis says the pin's own name.
    for sweep in ["#4", "2."]:
        ax = qn.plot_curve(qn.load(shaper3), sweep=sweep, points=3)
        assert ax.get_xlabel() == "2.5 (V)"
        pyplot.close(ax.figure)
    ax = qn.plot_curve(shaper3, points=3)
    assert ax.get_xlabel() == "Control 0-10v (V)"  # the first input, by default
    pyplot.close(ax.figure)


def test_plot_signals_draws_each_signal_over_time(shaper3):
    out = qn.load(shaper3).make(rate=1000).process({"con": np.linspace(0, 1, 50)})
    ax = qn.plot_signals({"in": np.linspace(0, 1, 50), **out}, rate=1000, title="ramp")
    assert [line.get_label() for line in ax.lines] == ["in", "Output"]
    np.testing.assert_allclose(ax.lines[1].get_xdata(), np.arange(50) / 1000)
    np.testing.assert_allclose(ax.lines[1].get_ydata(), out["Output"] * 10.0)
    pyplot.close(ax.figure)
