"""Every public name of qn, used the way its annotations say, for mypy --strict to check against
the installed package's types (test_typing.py), and run to show that the calls work as typed."""

from __future__ import annotations

import os
import warnings
from typing import Optional

import numpy as np
import numpy.typing as npt

import qn


def describe(plugin: qn.Plugin) -> list[str]:
    texts: list[str] = [plugin.path, plugin.name, plugin.id, plugin.about, plugin.label,
                        repr(plugin)]
    version: int = plugin.framework_version
    isolated: bool = plugin.isolated
    pins: list[qn.Pin] = plugin.pins + plugin.inputs + plugin.outputs
    for pin in pins:
        slot: Optional[int] = pin.slot
        default: Optional[str] = pin.default
        texts += [pin.name, pin.direction, pin.datatype, str(pin.index), str(slot), str(default)]
    first: qn.Pin = plugin.pin("#0")
    return texts + [str(version), str(isolated), first.name]


def run(plugin: qn.Plugin) -> npt.NDArray[np.float32]:
    with plugin.make(rate=48000, block=64, max_block=256) as instance:
        out: dict[str, npt.NDArray[np.float32]] = instance.process(
            {"con": np.linspace(0, 1, 100, dtype=np.float32), "10": 7.5})
        instance.send_status("con", qn.STREAMING)
        instance.send_status("con", "idle")
        state: Optional[qn.PlugState] = instance.announced("Output")
        assert state in (qn.IDLE, qn.ONE_SHOT, qn.STREAMING, qn.PlugState.IDLE, None)
        instance.rate = 44100.0
        instance.block = 256
        settings: tuple[float, int, int] = (instance.rate, instance.block, instance.max_block)
        counts: tuple[int, int] = (instance.clock, instance.samples)
        asleep: bool = instance.sleeping
        instance.reset()
        more = instance.process(frames=10)["Output"]
        made_from: qn.Plugin = instance.plugin
        assert settings[2] == 256 and counts[1] == 100 and made_from is plugin and not asleep
        assert repr(instance).startswith("<qn.Instance")
    closed: bool = instance.closed
    assert closed
    return np.concatenate([out["Output"], more])


def errors(path: str) -> list[type[Exception]]:
    caught: list[type[Exception]] = []
    try:
        qn.load(path + ".missing")
    except qn.LoadError as error:
        caught.append(type(error))
    for kind in (qn.PluginError, qn.ModuleCrashed, qn.ModuleTimeout, qn.ClosedError,
                 qn.ArgumentError, qn.ArgumentTypeError, qn.QnError):
        caught.append(kind)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", qn.DefaultTextWarning)
        warnings.simplefilter("ignore", qn.QnWarning)
    return caught


def check(path: str, junit: str) -> int:
    report = qn.validate([path], strict=False, only="^open$", seed=2, timeout=60.0,
                         policy=[], skip={"close": "not selected anyway"}, junit=junit,
                         in_process=False)
    passed: int = report["passed"]
    return passed


def plot(path: str, signal: npt.NDArray[np.float32]) -> None:
    qn.plot_curve(path, sweep="con", points=11, inputs={"10": 5.0})
    qn.plot_signals({"Output": signal}, rate=48000, title="run")


def main(shaper: str, folder: str) -> str:
    plugin = qn.load(shaper)
    with qn.load(os.fspath(shaper), isolated=True, timeout=None) as isolated:
        assert isolated.pins == plugin.pins and describe(isolated)[0] == shaper
    signal = run(plugin)
    plugin.close()
    assert errors(shaper)[0] is qn.LoadError
    assert check(shaper, os.path.join(folder, "junit.xml")) == 1
    plot(shaper, signal)
    version: str = qn.__version__
    return version
