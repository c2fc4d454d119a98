"""The examples of docs/python.md, run as a reader copies them: the sweep gives qnhost's curve
(the control itself with the other corners at their defaults, and the held "5.0" corner at 8
volts), and the notebook's session runs through as shown."""

import os
import pathlib
import re

import numpy as np
import pytest

from shaper_reference import curve_samples


def guide_code(section, shaper3):
    guide = pathlib.Path(os.environ.get("QN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
    text = (guide / "docs" / "python.md").read_text()
    code = re.search(r"```python\n(.*?)```", text[text.index(section):], re.S).group(1)
    for path in ['"/path/to/DK_3BPShaper.so"', '"DK_3BPShaper.so"']:
        code = code.replace(path, repr(str(shaper3)))
    scope = {}
    exec(compile(code, "docs/python.md", "exec"), scope)
    return scope


def test_the_guides_sweep_runs(shaper3):
    scope = guide_code("## A sweep through a shaper", shaper3)
    control = np.linspace(0, 1, 48000, dtype=np.float32)
    np.testing.assert_array_equal(scope["out"]["Output"],
                                  curve_samples("DK_3BPShaper", control, [0, .25, .8, .75, 1]))


def test_the_guides_notebook_runs(shaper3, capsys):
    pytest.importorskip("matplotlib")
    scope = guide_code("## In a notebook", shaper3)
    np.testing.assert_array_equal(scope["y"], curve_samples("DK_3BPShaper", scope["ramp"],
                                                            [0, .25, .5, .75, np.float32(-0.5)]))
    fold = scope["fold"]
    assert (fold.rate, fold.block, fold.clock, fold.samples) == (96000, 1024, 0, 0)
    assert capsys.readouterr().out.startswith(
        'pin "Control 0-10v": qn takes float samples (1.0 is 10 volts), ')
