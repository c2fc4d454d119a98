"""The plain values qn hands out: pins and plug states."""

from __future__ import annotations

import enum
from typing import NamedTuple, Optional


class PlugState(enum.IntEnum):
    """What a pin carries, as a host and a module tell each other: nothing that changes
    (IDLE), one change (ONE_SHOT), or a signal (STREAMING)."""

    IDLE = 0
    ONE_SHOT = 1
    STREAMING = 2


class Pin(NamedTuple):
    """One pin description of a module, in the order the module numbers them."""

    name: str
    # It hides tuple.index, as it always has.
    index: int  # type: ignore[assignment]
    slot: Optional[int]
    direction: str
    datatype: str
    default: Optional[str]


for _field, _doc in [
    ("name", "The pin's name, as the module gives it."),
    ("index", 'The description number: "#N" names the pin.'),
    ("slot", "The pin slot, or None for a description that takes none."),
    ("direction", '"input" or "output".'),
    ("datatype", '"sampleStream", "floatValue", "int32Value", "int16Value", "byteValue", or '
                 '"datatype N" for a code without a name.'),
    ("default", "The default text, or None; volts for a stream input."),
]:
    getattr(Pin, _field).__doc__ = _doc
del _field, _doc
