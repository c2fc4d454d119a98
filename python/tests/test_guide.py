"""The sweep of docs/python.md, run as a reader copies it, gives qnhost's curve: the control
itself with the other corners at their defaults, and the held "5.0" corner at 8 volts."""

import os
import pathlib
import re

import numpy as np

from curve_reference import three_breakpoints


def test_the_guides_sweep_runs(shaper3):
    guide = pathlib.Path(os.environ.get("QN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
    text = (guide / "docs" / "python.md").read_text()
    section = text[text.index("## A sweep through a shaper"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    code = code.replace('"/path/to/DK_3BPShaper.so"', repr(str(shaper3)))
    scope = {}
    exec(compile(code, "docs/python.md", "exec"), scope)
    control = np.linspace(0, 1, 48000, dtype=np.float32)
    np.testing.assert_array_equal(scope["out"]["Output"],
                                  three_breakpoints(control, 0, .25, .8, .75, 1))
