"""An open instance's sample rate and block size changed between runs, reset(), the clocks, the
default texts no host can read, and instances let go of: in this process and isolated. The
settings fixture shows what it was set to: Rate and Block, the sample count of each process
call (Run), Unreadable + Huge + Level + Mode (Sum), and the instances of its library open now
(Live)."""

import gc
import warnings

import numpy as np
import pytest

import qn


@pytest.fixture(params=[False, True], ids=["in-process", "isolated"])
def settings(request, test_plugins):
    with qn.load(test_plugins / "qn_test_settings.so", isolated=request.param) as plugin:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", qn.DefaultTextWarning)
            yield plugin


def runs_of(run_lengths):
    """Each process call's sample count, once per sample it wrote."""
    return np.repeat(np.array(run_lengths, np.float32), run_lengths)


def test_rate_and_block_change_between_runs(settings):
    instance = settings.make(rate=44100, block=64, max_block=128)
    out = instance.process(frames=150)
    np.testing.assert_array_equal(out["Rate"], np.full(150, 44100, np.float32))
    np.testing.assert_array_equal(out["Block"], np.full(150, 64, np.float32))
    np.testing.assert_array_equal(out["Run"], runs_of([64, 64, 22]))

    instance.rate = 48000.3
    instance.block = 128
    assert (instance.rate, instance.block) == (float(np.float32(48000.3)), 128)
    out = instance.process(frames=300)
    np.testing.assert_array_equal(out["Rate"], np.full(300, np.float32(48000.3)))
    np.testing.assert_array_equal(out["Block"], np.full(300, 128, np.float32))
    np.testing.assert_array_equal(out["Run"], runs_of([128, 128, 44]))

    with pytest.raises(qn.ArgumentError, match="max_block of at least 129"):
        instance.block = 129
    instance.block = 1  # smaller is always within the pin blocks
    np.testing.assert_array_equal(instance.process(frames=3)["Run"], np.ones(3, np.float32))
    assert (instance.clock, instance.samples) == (453, 453)


def test_a_module_that_reads_the_rate_follows_a_change(test_plugins):
    # The smoother's coefficient is a = 1 - e^(-1 / (0.005 s * rate)), taken whenever the rate
    # is set: a step from rest gives 1 - (1 - a)^(n + 1), and the rest of the way shrinks by
    # the new rate's (1 - a) a sample after a change.
    def kept(rate):
        return np.exp(-1.0 / (0.005 * rate))  # 1 - a

    instance = qn.load(test_plugins / "qn_test_smoother.so").make(rate=8000, block=16)
    first = instance.process({"In": np.ones(40)})["Out"]
    np.testing.assert_allclose(first, 1.0 - kept(8000) ** (np.arange(40) + 1), rtol=0, atol=1e-5)
    instance.rate = 96000
    second = instance.process({"In": np.ones(40)})["Out"]
    expected = 1.0 - kept(8000) ** 40 * kept(96000) ** (np.arange(40) + 1)
    np.testing.assert_allclose(second, expected, rtol=0, atol=1e-5)


def test_reset_returns_to_the_state_after_make(shaper3):
    # A held input puts the shaper to sleep; after reset it is awake and announces nothing.
    instance = qn.load(shaper3).make(block=64)
    instance.process({"control": 5}, frames=1000)
    assert instance.sleeping and instance.announced("Output") == qn.IDLE
    instance.reset()
    assert not instance.sleeping and instance.announced("Output") is None
    assert (instance.clock, instance.samples) == (0, 0)
    np.testing.assert_array_equal(instance.process({"control": 7.5}, frames=3)["Output"],
                                  np.full(3, 0.75, np.float32))


def test_unreadable_default_texts_warn_and_hold_zero(test_plugins):
    plugin = qn.load(test_plugins / "qn_test_settings.so")
    with pytest.warns(qn.DefaultTextWarning) as warned:
        instance = plugin.make()
    said = sorted(str(warning.message) for warning in warned)
    assert said == [
        'QN_TestSettings: the default text "1e40" of pin "Huge" lies beyond 1e6 volts; '
        "0 volts is used instead",
        'QN_TestSettings: the default text "LP" of int32Value pin "Mode" is no such value (a '
        "whole number from -2147483648 to 2147483647); 0 is used instead",
        'QN_TestSettings: the default text "zero" of pin "Unreadable" is no number of volts; '
        "0 volts is used instead",
    ]
    assert all(warning.filename == __file__ for warning in warned)  # the caller's line
    assert issubclass(qn.DefaultTextWarning, UserWarning)
    # Level's default, 2.5 volts, reads; the others are 0.
    np.testing.assert_array_equal(instance.process(frames=4)["Sum"], np.full(4, 0.25, np.float32))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        qn.load(test_plugins / "qn_test_splitter.so").make()  # defaults that read: no warning


def test_an_instance_let_go_of_is_closed(settings):
    kept, dropped = settings.make(), settings.make()
    assert kept.process(frames=1)["Live"][0] == 2
    del dropped
    gc.collect()
    assert kept.process(frames=1)["Live"][0] == 1
    settings.make().close()
    assert kept.process(frames=1)["Live"][0] == 1
