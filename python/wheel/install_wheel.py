"""Makes a fresh virtual environment that sees Debian's packages (numpy, pytest, mypy) and
installs qn's wheel into it with pip, offline:

    install_wheel.py WHEEL_DIR VENV_DIR

Run by the Python the wheel is built for; the package's tests then run in VENV_DIR/bin/python.
"""

import pathlib
import shutil
import subprocess
import sys


def main():
    wheels, venv = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    found = sorted(wheels.glob("qn-*.whl"))
    if len(found) != 1:
        sys.exit(f"expected one qn wheel in {wheels}, found {len(found)}")
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index",
                    "--no-cache-dir", "--disable-pip-version-check", str(found[0])], check=True)


if __name__ == "__main__":
    main()
