"""qn as an installed package: the project's version everywhere, installed from the wheel when
the suite runs it so, `python -m qn`, and a clear word to a Python the extension was not built
for."""

import importlib.metadata
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import qn

SOURCE = pathlib.Path(os.environ.get("QN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(\w+ VERSION ([0-9.]+)", text).group(1)


def test_the_version_is_the_projects():
    assert qn.__version__ == importlib.metadata.version("qn") == project_version()


@pytest.mark.skipif(not os.environ.get("QN_FROM_WHEEL"), reason="the suite runs it from the wheel")
def test_installed_from_the_wheel_by_pip():
    package = pathlib.Path(qn.__file__).parent
    assert package.is_relative_to(sys.prefix) and sys.prefix != sys.base_prefix  # a venv's own
    distribution = importlib.metadata.distribution("qn")
    files = {str(file) for file in distribution.files}
    assert {"qn/py.typed", "qn/_qn.pyi", "qn/qnhost"} <= files
    assert distribution.read_text("INSTALLER").strip() == "pip"
    assert os.access(package / "qnhost", os.X_OK)  # validate's qnhost travels inside


def python_m_qn(*arguments):
    return subprocess.run([sys.executable, "-m", "qn", *arguments], capture_output=True,
                          text=True)


def test_python_m_qn_describes_and_validates(shaper3, test_plugins):
    done = python_m_qn("--help")
    assert done.returncode == 0 and "--validate" in done.stdout and "--policy" in done.stdout
    done = python_m_qn(str(shaper3))
    assert done.returncode == 0, done.stderr
    name = qn.load(shaper3).name
    assert done.stdout.splitlines()[0] == f"DK_3BPShaper: {name} (framework 2230)"
    assert "  #0 input  sampleStream 'Control 0-10v' = '0'" in done.stdout
    assert "  #6 output sampleStream 'Output'" in done.stdout
    done = python_m_qn("--validate", "--only", "^(open|plug-states)$", str(shaper3),
                       str(test_plugins / "qn_broken_crashes_on_status.so"))
    assert done.returncode == 1
    assert re.search(r"^QN_BrokenCrash: plug-states crashed: ", done.stdout, re.M), done.stdout
    assert done.stdout.splitlines()[-1] == "3 passed, 1 failed, 0 skipped, 0 not run"
    done = python_m_qn(str(test_plugins / "missing.so"))
    assert done.returncode == 2 and "missing.so: no such file" in done.stderr
    done = python_m_qn("--version")
    assert done.stdout.startswith(f"qn {qn.__version__} for Python ")


def test_another_python_is_told_which_one_the_package_is_built_for(tmp_path):
    # The package as a Python 3.99 would find it: the same files, the extension named for it.
    copy = tmp_path / "qn"
    shutil.copytree(pathlib.Path(qn.__file__).parent, copy,
                    ignore=shutil.ignore_patterns("__pycache__", "qnhost"))
    (extension,) = copy.glob("_qn.*.so")
    extension.rename(copy / "_qn.cpython-399-x86_64-linux-gnu.so")
    (copy / "_version.py").write_text(
        f"__version__ = {qn.__version__!r}\n"
        "BUILT_FOR_PYTHON = '3.99 (/opt/python3.99)'\n"
        "BUILT_FOR_SUFFIX = '.cpython-399-x86_64-linux-gnu.so'\n")
    done = subprocess.run([sys.executable, "-c", "import qn"], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": str(tmp_path)}, cwd=tmp_path)
    last = done.stderr.strip().splitlines()[-1]
    assert last == (f"ImportError: qn's compiled part is built for Python 3.99 (/opt/python3.99),"
                    f" not for this Python {sys.version.split()[0]} ({sys.executable}): run qn "
                    f"with that Python, or build qn for this one "
                    f"(cmake -DQN_PYTHON={sys.executable})")


def test_every_public_name_has_a_docstring():
    undocumented = []
    for name in qn.__all__:
        value = getattr(qn, name)
        if isinstance(value, (str, qn.PlugState)):
            continue  # __version__, and the states, which PlugState documents
        if not (getattr(value, "__doc__", None) or "").strip():
            undocumented.append(name)
        if isinstance(value, type) and value.__module__.startswith("qn"):
            for member, attribute in vars(value).items():
                if member.startswith("_") or not callable(getattr(attribute, "__get__", None)):
                    continue
                if not (getattr(attribute, "__doc__", None) or "").strip():
                    undocumented.append(f"{name}.{member}")
    assert undocumented == []


def test_reprs_say_what_each_object_is(shaper3):
    plugin = qn.load(shaper3)
    instance = plugin.make(rate=48000, block=256)
    assert repr(plugin) == f"<qn.Plugin 'DK_3BPShaper' from {str(shaper3)!r}>"
    assert repr(instance) == "<qn.Instance of 'DK_3BPShaper' at 48000 Hz, block 256>"
    assert repr(plugin.pins[0]) == ("Pin(name='Control 0-10v', index=0, slot=0, "
                                    "direction='input', datatype='sampleStream', default='0')")
    assert repr(qn.STREAMING) == "<PlugState.STREAMING: 2>"
    assert repr(qn.ClosedError("x")) == "ClosedError('x')"
    plugin.close()
    assert repr(instance).endswith(", closed>") and repr(plugin).endswith(", closed>")


def test_the_package_s_modules_import_one_way():
    # Each module of the package imports only modules below it: no circle, however indirect.
    folder = pathlib.Path(qn.__file__).parent
    imports = {}
    for source in folder.glob("*.py"):
        text = source.read_text()
        names = re.findall(r"^\s*from \.(\w+) import", text, re.M)
        names += re.findall(r"^\s*from \. import (\w+)", text, re.M)
        imports[source.stem] = set(names) - {"_qn"}

    def circle_from(module, path):
        for imported in imports.get(module, ()):
            if imported in path:
                return path[path.index(imported):] + [imported]
            found = circle_from(imported, path + [imported])
            if found:
                return found
        return None

    assert imports["_host"] >= {"_isolated", "_local"}  # the pair that once imported each other
    for module in imports:
        assert circle_from(module, [module]) is None, module
