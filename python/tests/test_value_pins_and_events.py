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


@pytest.mark.parametrize("inputs, message", [
    ({"Steps": 32768}, 'inputs: "32768" is no value for int16Value pin "Steps", which takes a whole'
                       ' number from -32768 to 32767'),
    ({"Shift": -1}, '"-1" is no value for byteValue pin "Shift", which takes a whole number from 0'),
    ({"Count": 1.5}, '"1.5" is no value for int32Value pin "Count"'),
    ({"Gain": np.zeros(3)}, 'no value for floatValue pin "Gain", which takes a finite number'),
    ({"Gain": 1e39}, '"1e\\+39" is no value for floatValue pin "Gain"'),
    ({"Mark": 1}, 'pin "Mark" is of datatype 3, which holds no value a host could set'),
])
def test_values_out_of_their_datatype_raise(test_plugins, inputs, message):
    instance = qn.load(test_plugins / "qn_test_splitter.so").make()
    with pytest.raises(qn.QnError, match=message):
        instance.process(inputs, frames=10)


def test_a_module_that_floods_the_event_queue_raises(test_plugins):
    # 64 far-off calls queued in every process call: the queue's 1024 fill in the 17th block.
    instance = qn.load(test_plugins / "qn_broken_floods_event_queue.so").make(block=512)
    np.testing.assert_array_equal(instance.process({"In": np.ones(512 * 16)})["Out"],
                                  np.ones(512 * 16))
    with pytest.raises(qn.QnError, match="queued more than 1024 events .* in a process call"):
        instance.process({"In": np.ones(512)})
