"""Isolated plug-ins: the module runs in a child process, and a crash or a hang raises
instead of ending Python; the child outlives the terminal's Ctrl-C, and is of no use to a
process made by fork (interrupts of a run: test_interrupts.py)."""

import gc
import os
import signal
import subprocess
import sys
import textwrap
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


def test_a_closed_plugin_says_closed_not_crashed(shaper3):
    plugin = qn.load(shaper3, isolated=True, timeout=None)  # None: no time limit
    instance = plugin.make()
    plugin.close()
    for call in [plugin.make, lambda: instance.process({"con": 1}, frames=1)]:
        with pytest.raises(qn.ClosedError, match="DK_3BPShaper: the plug-in is closed"):
            call()


def test_the_terminals_ctrl_c_leaves_the_child_alone(shaper3):
    # As at an interactive prompt: the terminal sends SIGINT to the whole foreground process
    # group, which here is the session's Python alone.
    session = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(f"""
            import sys, time, numpy as np, qn
            instance = qn.load({str(shaper3)!r}, isolated=True).make()
            try:
                print("ready", flush=True)
                time.sleep(60)
            except KeyboardInterrupt:
                pass
            print(instance.process({{"con": np.array([0.25, 1.0])}})["Output"].tolist())
            """)],
        stdout=subprocess.PIPE, text=True, process_group=0)
    try:
        assert session.stdout.readline() == "ready\n"
        os.killpg(session.pid, signal.SIGINT)
        out, _ = session.communicate(timeout=60)
    finally:
        session.kill()
    assert session.returncode == 0 and out == "[0.25, 1.0]\n"


def test_a_plugin_used_after_fork_says_so_and_the_parents_goes_on(shaper3):
    plugin = qn.load(shaper3, isolated=True)
    instance = plugin.make()
    child = os.fork()
    if child == 0:
        try:
            instance.process({"con": 1}, frames=1)
            status = 1
        except qn.QnError as error:
            status = 0 if "a process made by fork loads its own" in str(error) else 2
        os._exit(status)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    np.testing.assert_array_equal(instance.process({"con": 0.5}, frames=2)["Output"],
                                  np.full(2, 0.05, np.float32))
    plugin.close()


def test_a_plugin_let_go_of_ends_its_child(shaper3):
    plugin = qn.load(shaper3, isolated=True)
    plugin.make().process({"con": 1}, frames=1)
    child = plugin._backend.child
    del plugin
    gc.collect()
    assert child.wait(timeout=60) is not None
