"""A plug-in run in this process: fastest, and a crash ends Python. The isolated mode's child
runs its plug-in through this same backend."""

from __future__ import annotations

from typing import Any, Optional

from . import _qn


def describe(plugin: _qn.Plugin) -> dict[str, Any]:
    """The module's texts and pin table, as plain data that travels between processes."""
    return {
        "path": plugin.path,
        "name": plugin.name,
        "id": plugin.id,
        "about": plugin.about,
        "label": plugin.label,
        "framework_version": plugin.framework_version,
        "pins": plugin.pin_table(),
        "unreadable_defaults": plugin.unreadable_defaults(),
    }


class LocalBackend:
    """Plug-in and instances of the extension, called directly; an instance's handle is the
    extension's own object."""

    isolated = False

    def __init__(self, path: str) -> None:
        self.plugin: Optional[_qn.Plugin] = _qn.Plugin(path)
        self.properties = describe(self.plugin)

    @property
    def running(self) -> bool:
        """True until shutdown()."""
        return self.plugin is not None

    def _loaded(self) -> _qn.Plugin:
        assert self.plugin is not None, "the plug-in was shut down"
        return self.plugin

    def find_pin(self, name: str) -> int:
        return self._loaded().find_pin(name)

    def make(self, rate: object, block: object, max_block: object) -> _qn.Instance:
        return self._loaded().make(rate, block, max_block)

    @staticmethod
    def call(handle: Any, method: str, *arguments: object) -> Any:
        return getattr(handle, method)(*arguments)

    @staticmethod
    def get(handle: Any, name: str) -> Any:
        return getattr(handle, name)

    @staticmethod
    def set(handle: Any, name: str, value: object) -> None:
        setattr(handle, name, value)

    def drop(self, handle: Any) -> None:
        """The caller let go of the instance: the extension's object closes it when it goes."""

    def shutdown(self) -> None:
        # The library is unloaded once no instance of the extension holds it any more.
        self.plugin = None
