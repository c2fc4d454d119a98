"""Plug-ins and instances, run in this process or, isolated, in a child process of their own:
the same classes, the same answers, either way."""

from __future__ import annotations

import numbers
import os
import warnings
import weakref
from typing import Any, Mapping, Optional, Union

import numpy as np
import numpy.typing as npt

from ._errors import ArgumentError, ArgumentTypeError, ClosedError, DefaultTextWarning, QnError
from ._isolated import ChildBackend
from ._local import LocalBackend
from ._types import Pin, PlugState

Backend = Union[LocalBackend, ChildBackend]
# What an input of a run takes: an array of samples (streamed) or a number (held).
InputValue = npt.ArrayLike


class Plugin:
    """A loaded plug-in: its module's texts, its pins, and the instances made from it.

    Closing it (close(), or leaving a `with` block) closes every instance made from it, and
    an isolated plug-in's child process.
    """

    def __init__(self, backend: Backend) -> None:
        self._backend = backend
        properties: dict[str, Any] = backend.properties
        self._closed = False
        self._instances: weakref.WeakSet[Instance] = weakref.WeakSet()
        self._unreadable_defaults: list[tuple[int, str]] = list(properties["unreadable_defaults"])
        self._properties = properties
        self._pins = [Pin(**pin) for pin in properties["pins"]]

    @property
    def path(self) -> str:
        """The library file, as given to load()."""
        path: str = self._properties["path"]
        return path

    @property
    def name(self) -> str:
        """The module's name (getModuleProperties)."""
        name: str = self._properties["name"]
        return name

    @property
    def id(self) -> str:
        """The module's identifier (getModuleProperties)."""
        identifier: str = self._properties["id"]
        return identifier

    @property
    def about(self) -> str:
        """The module's about text (getModuleProperties)."""
        about: str = self._properties["about"]
        return about

    @property
    def label(self) -> str:
        """The identifier, or the file name for a module without one: what messages call it."""
        label: str = self._properties["label"]
        return label

    @property
    def framework_version(self) -> int:
        """The framework version the module was built with."""
        version: int = self._properties["framework_version"]
        return version

    @property
    def pins(self) -> list[Pin]:
        """Every pin description, in the module's order (a new list each time)."""
        return list(self._pins)

    @property
    def isolated(self) -> bool:
        """True when the module runs in a child process of its own."""
        return self._backend.isolated

    @property
    def closed(self) -> bool:
        """True once close() has run."""
        return self._closed

    @property
    def inputs(self) -> list[Pin]:
        """The input pins that take a pin slot: the ones a run can give values."""
        return [pin for pin in self._pins if pin.direction == "input" and pin.slot is not None]

    @property
    def outputs(self) -> list[Pin]:
        """The output pins that take a pin slot: the ones a run returns."""
        return [pin for pin in self._pins if pin.direction == "output" and pin.slot is not None]

    def pin(self, name: str) -> Pin:
        """The pin `name` names, by qnhost's rules: its exact name, "#N" for description N, the
        name regardless of case, or the start of exactly one name."""
        self._open()
        return self._pins[self._backend.find_pin(name)]

    def make(self, rate: float = 44100, block: int = 512, *,
             max_block: Optional[int] = None) -> Instance:
        """A new instance, opened at `rate` samples per second (rounded to a float, as the ABI
        passes it), processing `block` samples per call. Its pin blocks hold `max_block`
        samples (by default `block`), the most `Instance.block` may later be set to.

        Warns (DefaultTextWarning) of each input whose default text reads as no value of its
        pin, naming what the instance gets instead.
        """
        self._open()
        instance = Instance(self, self._backend.make(rate, block, max_block))
        self._instances.add(instance)
        for _, why in self._unreadable_defaults:
            warnings.warn(f"{self.label}: {why}", DefaultTextWarning, stacklevel=2)
        return instance

    def close(self) -> None:
        """Closes every instance made from the plug-in (plugClose) and lets the library go; an
        isolated plug-in's child process ends. Closing again does nothing. Raises the first
        error an instance's close raised, after closing the rest."""
        if self._closed:
            return
        failure: Optional[BaseException] = None
        for instance in list(self._instances):
            try:
                instance.close()
            except QnError as error:
                failure = failure or error
        self._closed = True
        self._backend.shutdown()
        if failure is not None:
            raise failure

    def _open(self) -> None:
        if self._closed:
            raise ClosedError(f"{self.label}: the plug-in is closed")

    def __enter__(self) -> Plugin:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = ", isolated" if self.isolated else ""
        state += ", closed" if self._closed else ""
        return f"<qn.Plugin {self.label!r} from {self.path!r}{state}>"


class Instance:
    """One instance of a module, opened at its rate and block size. It keeps its state from one
    process() call to the next, as a module does on a host; reset() starts it afresh."""

    def __init__(self, plugin: Plugin, handle: Any) -> None:
        self._plugin = plugin
        self._backend = plugin._backend
        self._handle = handle
        # An instance let go of is closed: here when the extension's object goes, in an isolated
        # child by a message.
        if self._backend.isolated:
            weakref.finalize(self, self._backend.drop, handle)
        self._rate: float = self._backend.get(handle, "rate")
        self._block: int = self._backend.get(handle, "block")
        self._max_block: int = self._backend.get(handle, "max_block")

    @property
    def plugin(self) -> Plugin:
        """The plug-in the instance was made from."""
        return self._plugin

    def process(self, inputs: Optional[Mapping[str, InputValue]] = None,
                frames: Optional[int] = None) -> dict[str, npt.NDArray[np.float32]]:
        """Runs the module and returns {output pin name: float32 array}.

        `inputs` maps pin names (qnhost's rules: exact name, "#N", name regardless of case, or
        the start of one name) to arrays of float samples on the host scale (1.0 is 10 volts;
        the input streams) or numbers (a sample input held at that many volts, a value pin set
        to that value); inputs left out hold their default. Integer arrays are refused: scale
        PCM samples to floats first. `frames` is the run's length, needed only when no input is
        an array.

        A Ctrl-C stops the run between two blocks; the instance has then run the blocks
        before it.
        """
        if inputs is not None:
            if not isinstance(inputs, Mapping):
                raise ArgumentTypeError("inputs must be a mapping of pin names to arrays or "
                                        f"numbers, not {type(inputs).__name__}")
            if not isinstance(inputs, dict):
                inputs = dict(inputs)
        result: dict[str, npt.NDArray[np.float32]] = self._call("process", inputs, frames)
        return result

    def send_status(self, pin: str, state: Union[PlugState, int, str]) -> None:
        """Tells the module now that an input's plug state is `state` (a PlugState, or its
        name: "idle", "oneShot", "streaming")."""
        self._call("send_status", pin, state)

    def announced(self, pin: str) -> Optional[PlugState]:
        """The plug state the module last announced for the pin, or None."""
        state = self._call("announced", pin)
        return None if state is None else PlugState(state)

    def reset(self) -> None:
        """Returns the instance to its state after make(): closes it (plugClose) and opens a
        new one at the present rate and block size; the clock starts again at 0."""
        self._call("reset")

    def close(self) -> None:
        """Closes the instance (plugClose); nothing more can be done with it. Closing again does
        nothing."""
        if not self._plugin.closed and self._backend.running:
            self._call("close")

    @property
    def closed(self) -> bool:
        """True once the instance, or its plug-in, was closed, or its isolated child ended."""
        if self._plugin.closed:
            return True
        try:
            closed: bool = self._backend.get(self._handle, "closed")
        except QnError:
            return True  # the child has ended
        return closed

    @property
    def rate(self) -> float:
        """Samples per second, as the module was told (a float, as the ABI passes it). Setting
        it tells the module (plugSetSampleRate) before the next run."""
        return self._rate

    @rate.setter
    def rate(self, rate: float) -> None:
        self._plugin._open()
        self._backend.set(self._handle, "rate", rate)
        self._rate = self._backend.get(self._handle, "rate")

    @property
    def block(self) -> int:
        """Samples per process call. Setting it tells the module (plugSetBlockSize) and cuts
        later runs into blocks of the new size, which may be at most `max_block`."""
        return self._block

    @block.setter
    def block(self, block: int) -> None:
        self._plugin._open()
        self._backend.set(self._handle, "block", block)
        self._block = self._backend.get(self._handle, "block")

    @property
    def max_block(self) -> int:
        """The samples each of the instance's pin blocks holds: the largest `block` it takes."""
        return self._max_block

    @property
    def sleeping(self) -> bool:
        """True while the module has asked not to be called until an input changes."""
        sleeping: bool = self._get("sleeping")
        return sleeping

    @property
    def clock(self) -> int:
        """The ABI's sample clock (hostSampleClock): a signed 32-bit count of samples run since
        make() or reset(), which wraps after 2**31. `samples` counts on without wrapping."""
        clock: int = self._get("clock")
        return clock

    @property
    def samples(self) -> int:
        """Samples run since make() or reset(), counted in 64 bits."""
        samples: int = self._get("samples")
        return samples

    def _call(self, method: str, *arguments: object) -> Any:
        self._plugin._open()
        return self._backend.call(self._handle, method, *arguments)

    def _get(self, name: str) -> Any:
        self._plugin._open()
        return self._backend.get(self._handle, name)

    def __enter__(self) -> Instance:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        settings = f"{self._rate:g} Hz, block {self._block}"
        state = ", isolated" if self._plugin.isolated else ""
        state += ", closed" if self.closed else ""
        return f"<qn.Instance of {self._plugin.label!r} at {settings}{state}>"


def _timeout(timeout: Optional[float]) -> Optional[float]:
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real):
        raise ArgumentTypeError(f"timeout must be a number of seconds or None, not "
                                f"{type(timeout).__name__}")
    if not float(timeout) > 0:
        raise ArgumentError(f"timeout {timeout!r} is out of range: more than 0 seconds, or None "
                            "for no limit")
    return float(timeout)


def load(path: Union[str, os.PathLike[str]], isolated: bool = False,
         timeout: Optional[float] = 30.0) -> Plugin:
    """Loads a plug-in library; raises LoadError for a file that is none.

    With `isolated`, the module runs in a child process: a crash raises ModuleCrashed, a call
    that takes longer than `timeout` seconds raises ModuleTimeout (None: no limit), and Python
    goes on. In this process, `timeout` plays no part.
    """
    if not isinstance(path, (str, os.PathLike)):
        raise ArgumentTypeError(f"path must be a file name, not {type(path).__name__}")
    file = os.fspath(path)
    if not isinstance(file, str):
        raise ArgumentTypeError("path must be a file name as text, not bytes")
    limit = _timeout(timeout)
    backend: Backend = ChildBackend(file, limit) if isolated else LocalBackend(file)
    return Plugin(backend)
