"""qn's types as a type checker sees them: mypy --strict passes the package itself and an
example that uses every public name (typed_usage.py, which also runs), and flags a misuse."""

import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("mypy", reason="needs mypy (Debian: python3-mypy)")

HERE = pathlib.Path(__file__).parent


def mypy(tmp_path, *targets):
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(tmp_path / "mypy-cache"), *targets],
        capture_output=True, text=True, cwd=tmp_path)


def test_the_package_and_an_example_of_every_call_check(tmp_path):
    for targets in [("-p", "qn"), (str(HERE / "typed_usage.py"),)]:
        done = mypy(tmp_path, *targets)
        assert done.returncode == 0, done.stdout + done.stderr


def test_a_misuse_is_flagged(tmp_path):
    misuse = tmp_path / "misuse.py"
    misuse.write_text(
        "import qn\n"
        "instance = qn.load('x.so').make(rate=48000)\n"
        "name: int = instance.process({'In': 0.5}, frames=3)['Out']\n"
        "instance.block = '512'\n"
        "qn.validate('x.so', strict='yes')\n")
    said = mypy(tmp_path, str(misuse)).stdout
    assert [line.split(":")[1] for line in said.splitlines()] == ["3", "4", "5"], said


def test_the_example_runs(shaper3, tmp_path):
    sys.path.insert(0, str(HERE))
    try:
        import typed_usage
    finally:
        sys.path.remove(str(HERE))
    import qn

    assert typed_usage.main(str(shaper3), str(tmp_path)) == qn.__version__
    assert (tmp_path / "junit.xml").is_file()
