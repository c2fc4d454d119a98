"""The wheel holds a compiled extension, so it is tagged for the one Python it was built for;
everything else is in pyproject.toml. The wheel is made from the CMake build's package folder
(python/wheel/build_wheel.py), never from this source folder, which holds no compiled part."""

import pathlib
import sys

from setuptools import setup
from setuptools.dist import Distribution

if not list((pathlib.Path(__file__).parent / "qn").glob("_qn.*")):
    sys.exit("qn's wheel is made by the CMake build (cmake --build --preset default leaves "
             "build/default/python/dist/qn-*.whl): pip install that file")


class CompiledDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(distclass=CompiledDistribution)
