"""Builds qn's wheel from the CMake build's package folder, offline, with the Python running
this script (the one the extension was built for):

    build_wheel.py PACKAGE_DIR QNHOST OUT_DIR

The package folder is copied beside python/pyproject.toml and setup.py into a scratch folder,
with qnhost and a _where.py that finds it there; `python -m build --wheel --no-isolation`
turns that into OUT_DIR/qn-VERSION-TAGS.whl, the only wheel left in OUT_DIR.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

WHERE = '''\
# Written for the wheel: qnhost travels inside the package.
import os

QNHOST = os.path.join(os.path.dirname(__file__), "qnhost")
'''


def main():
    package, qnhost, out = (pathlib.Path(argument) for argument in sys.argv[1:4])
    project = pathlib.Path(__file__).resolve().parents[1]
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("qn-*.whl"):
        old.unlink()
    with tempfile.TemporaryDirectory(prefix="qn-wheel-") as scratch:
        tree = pathlib.Path(scratch)
        shutil.copytree(package, tree / "qn",
                        ignore=shutil.ignore_patterns("__pycache__", "_where.py"))
        shutil.copy2(qnhost, tree / "qn" / "qnhost")
        (tree / "qn" / "_where.py").write_text(WHERE)
        for name in ("pyproject.toml", "setup.py"):
            shutil.copy2(project / name, tree / name)
        done = subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation",
                               "--outdir", str(out), str(tree)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"building the wheel failed:\n{done.stdout}{done.stderr}")
    wheels = list(out.glob("qn-*.whl"))
    if len(wheels) != 1:
        sys.exit(f"expected one wheel in {out}, found {len(wheels)}")
    print(wheels[0])


if __name__ == "__main__":
    main()
