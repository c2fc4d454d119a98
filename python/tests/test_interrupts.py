"""Ctrl-C during a long run stops it between two blocks, in this process and isolated, and
every later call gets its own answer. The fixture sleeps in every process call (out = In +
Offset), so a run of a million one-sample blocks lasts far longer than the interrupt takes to
come."""

import os
import signal
import threading

import numpy as np
import pytest

import qn

FRAMES = 1_000_000


@pytest.mark.parametrize("isolated", [False, True], ids=["in-process", "isolated"])
def test_ctrl_c_stops_a_run_between_blocks_and_later_calls_get_their_own_answers(
        test_plugins, isolated):
    plugin = qn.load(test_plugins / "qn_broken_sleeps_in_process.so", isolated=isolated)
    instance = plugin.make(block=1)
    interrupt = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    interrupt.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            instance.process({"In": np.full(FRAMES, 0.5, np.float32)})
    finally:
        interrupt.cancel()
    stopped_at = instance.samples
    assert 0 < stopped_at < FRAMES
    # Each call answers itself, not the one before it (whose output was all 0.5).
    for length in (3, 5):
        signal_in = np.arange(length, dtype=np.float32)
        out = instance.process({"In": signal_in, "Offset": 0.25})["Out"]
        np.testing.assert_array_equal(out, signal_in + np.float32(0.025))
    assert instance.samples == stopped_at + 8
    assert instance.clock == stopped_at + 8
    plugin.close()
