"""Plug-ins and instances, run in this process or, isolated, in a child process of their own."""

import os
from typing import NamedTuple, Optional

from . import _qn
from ._qn import QnError

IDLE, ONE_SHOT, STREAMING = 0, 1, 2


class ModuleCrashed(QnError):
    """An isolated module ended its process: a crash, an abort or an exit."""


class ModuleTimeout(QnError):
    """An isolated module did not return from a call within the time limit; it was ended."""


class Pin(NamedTuple):
    name: str
    index: int  # description number
    slot: Optional[int]  # pin slot, None for a description that takes none
    direction: str  # "input" or "output"
    datatype: str  # "sampleStream", "floatValue", ...
    default: Optional[str]  # default text, volts for a stream input


class Plugin:
    """A loaded plug-in: its module's texts, its pins, and instances made from it."""

    def __init__(self, backend, properties):
        self._backend = backend
        self.path = properties["path"]
        self.name = properties["name"]
        self.id = properties["id"]
        self.about = properties["about"]
        self.label = properties["label"]
        self.framework_version = properties["framework_version"]
        self.pins = [Pin(**pin) for pin in properties["pins"]]

    @property
    def isolated(self):
        return self._backend.isolated

    @property
    def inputs(self):
        return [pin for pin in self.pins if pin.direction == "input" and pin.slot is not None]

    @property
    def outputs(self):
        return [pin for pin in self.pins if pin.direction == "output" and pin.slot is not None]

    def make(self, rate=44100, block=512):
        """A new instance at `rate` samples per second, processing `block` samples per call."""
        return Instance(self._backend, self._backend.make(float(rate), int(block)), rate, block)

    def close(self):
        """Ends an isolated plug-in's child process; a plug-in in this process is unloaded when
        the last reference to it or its instances goes."""
        self._backend.shutdown()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        where = ", isolated" if self.isolated else ""
        return f"<qn.Plugin {self.label!r} from {self.path!r}{where}>"


class Instance:
    """One instance of a module, opened at its rate and block size."""

    def __init__(self, backend, handle, rate, block):
        self._backend = backend
        self._handle = handle
        self.rate = rate
        self.block = block

    def process(self, inputs=None, frames=None):
        """Runs the module and returns {output pin name: float32 array}.

        `inputs` maps pin names (qnhost's rules: exact name, "#N", name regardless of case, or
        the start of one name) to arrays of samples on the host scale (streamed) or numbers
        of volts (held); inputs left out hold their default. `frames` is the run's length,
        needed only when no input is an array. The instance keeps its state from run to run.
        """
        return self._backend.call(self._handle, "process", inputs, frames)

    def send_status(self, pin, state):
        """Tells the module now that an input's plug state is `state` (IDLE, ONE_SHOT,
        STREAMING or their names)."""
        self._backend.call(self._handle, "send_status", pin, state)

    def announced(self, pin):
        """The plug state the module last announced for the pin, or None."""
        return self._backend.call(self._handle, "announced", pin)

    @property
    def sleeping(self):
        """True while the module has asked not to be called until an input changes."""
        return self._backend.get(self._handle, "sleeping")

    @property
    def clock(self):
        """The host's sample clock: samples run so far."""
        return self._backend.get(self._handle, "clock")

    @property
    def closed(self):
        return self._backend.get(self._handle, "closed")

    def close(self):
        """Closes the instance (plugClose); it cannot run afterwards."""
        self._backend.call(self._handle, "close")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class _LocalBackend:
    """Runs the module in this process: fastest, and a crash ends Python."""

    isolated = False

    def __init__(self, path):
        self.plugin = _qn.Plugin(path)

    def describe(self):
        return describe(self.plugin)

    def make(self, rate, block):
        return _qn.Instance(self.plugin, rate, block)

    @staticmethod
    def call(instance, method, *arguments):
        return getattr(instance, method)(*arguments)

    @staticmethod
    def get(instance, name):
        return getattr(instance, name)

    def shutdown(self):
        pass


def describe(plugin):
    return {
        "path": plugin.path,
        "name": plugin.name,
        "id": plugin.id,
        "about": plugin.about,
        "label": plugin.label,
        "framework_version": plugin.framework_version,
        "pins": plugin.pin_table(),
    }


def load(path, isolated=False, timeout=30.0):
    """Loads a plug-in library.

    With `isolated`, the module runs in a child process: a crash raises ModuleCrashed and a
    call that takes longer than `timeout` seconds raises ModuleTimeout, and Python goes on.
    """
    path = os.fspath(path)
    if isolated:
        from ._isolated import ChildBackend

        backend = ChildBackend(path, float(timeout))
    else:
        backend = _LocalBackend(path)
    return Plugin(backend, backend.describe())
