"""Modules that are no shapers: value pins take numbers of their datatype, events the module
queues are delivered at their time, and every output comes back."""

import numpy as np
import pytest

import qn


def gate_expected(frames, period, high, start=0):
    n = np.arange(start, start + frames)
    return (n % period < high).astype(np.float32)


@pytest.mark.parametrize("block", [64, 1, 1000])
def test_scheduled_calls_land_on_their_sample(test_plugins, block):
    # The gate rises for High samples at the start of every Period samples, by scheduled calls.
    instance = qn.load(test_plugins / "qn_test_gate.so").make(block=block)
    out = instance.process({"Period": 50, "High": 5}, frames=1000)
    np.testing.assert_array_equal(out["Gate"], gate_expected(1000, 50, 5))
    # The rise due at 1000 was scheduled last run; it reads the new values.
    out = instance.process({"period": 20.0, "high": 3}, frames=200)
    np.testing.assert_array_equal(out["Gate"], gate_expected(200, 20, 3))


def test_value_pins_of_every_width_and_several_outputs(test_plugins):
    splitter = qn.load(test_plugins / "qn_test_splitter.so")
    assert [(p.name, p.datatype) for p in splitter.pins[1:7]] == [
        ("Gain", "floatValue"), ("Steps", "int16Value"), ("Shift", "byteValue"),
        ("Count", "int32Value"), ("Mark", "datatype 3"), ("Wide", "datatype 9")]
    instance = splitter.make(block=16)
    signal = np.linspace(-1, 1, 100, dtype=np.float32)
    out = instance.process({"In": signal})
    assert list(out) == ["Copy", "Negated", "Scaled", "Values"]
    np.testing.assert_array_equal(out["Negated"], -signal)
    np.testing.assert_array_equal(out["Scaled"], signal * np.float32(0.5))  # Gain's default
    # Values sums Steps, Shift and Count (defaults -300, 200, 70000), NaN if a canary changed.
    np.testing.assert_array_equal(out["Values"], np.full(100, 69900, np.float32))
    out = instance.process({"In": signal, "Gain": 0.25, "Steps": -32768, "Shift": 255,
                            "Count": 5})
    np.testing.assert_array_equal(out["Scaled"], signal * np.float32(0.25))
    np.testing.assert_array_equal(out["Values"], np.full(100, -32508, np.float32))
