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
    # The description number ("#N" names the pin); it hides tuple.index, as it always has.
    index: int  # type: ignore[assignment]
    slot: Optional[int]  # pin slot, None for a description that takes none
    direction: str  # "input" or "output"
    datatype: str  # "sampleStream", "floatValue", "int32Value", "int16Value", "byteValue", ...
    default: Optional[str]  # the default text, volts for a stream input
