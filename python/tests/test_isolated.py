"""Isolated plug-ins: the module runs in a child process, and a crash or a hang raises
instead of ending Python."""

import time

import numpy as np
import pytest

import qn


def test_isolated_runs_give_the_same_samples_and_errors(shaper3):
    control = np.linspace(-0.1, 1.1, 5000, dtype=np.float32)
    inputs = {"control": control, "10": np.cos(control * 9).astype(np.float32), "0": -2.5}
    with qn.load(shaper3, isolated=True) as isolated:
        assert isolated.isolated and isolated.pins == qn.load(shaper3).pins
        instance = isolated.make(rate=48000, block=100)
        out = instance.process(inputs)
        assert np.array_equal(out["Output"],
                              qn.load(shaper3).make(48000, 100).process(inputs)["Output"])
        assert instance.clock == 5000 and not instance.sleeping
        with pytest.raises(qn.QnError) as raised:
            instance.process({"zzz": 1}, frames=1)
        with pytest.raises(qn.QnError) as in_process:
            qn.load(shaper3).make().process({"zzz": 1}, frames=1)
        assert str(raised.value) == str(in_process.value)
        # The child is still serving.
        assert instance.process({"con": 5}, frames=10)["Output"][-1] == np.float32(0.5)


def test_a_crash_raises_module_crashed(test_plugins):
    plugin = qn.load(test_plugins / "qn_broken_crashes_on_status.so", isolated=True)
    instance = plugin.make()
    with pytest.raises(qn.ModuleCrashed, match=r"QN_BrokenCrash crashed: signal 11 \(SIGSEGV"
                                               r".* in process\(\)"):
        instance.process({"#0": np.zeros(10, np.float32)})
    with pytest.raises(qn.ModuleCrashed, match="its process has ended"):
        plugin.make()
    assert isinstance(qn.ModuleCrashed("x"), qn.QnError)


def test_a_hang_raises_module_timeout(test_plugins):
    # Loading reads the pin table from an instance that it then closes, where this one hangs.
    started = time.monotonic()
    with pytest.raises(qn.ModuleTimeout,
                       match=r"timed out after 1.5 s in loading the library"):
        qn.load(test_plugins / "qn_broken_hangs_on_close.so", isolated=True, timeout=1.5)
    assert time.monotonic() - started < 10


def test_load_failures_come_back_as_qnerror(tmp_path):
    with pytest.raises(qn.QnError, match="no such file"):
        qn.load(tmp_path / "missing.so", isolated=True)
