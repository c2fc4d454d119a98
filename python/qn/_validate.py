"""qn.validate: qnhost validate's report as Python data."""

import json
import os
import subprocess

from ._qn import QnError


def _qnhost():
    from ._where import QNHOST

    return QNHOST


def validate(paths, strict=False, only=None, seed=None, timeout=None, qnhost=None):
    """Runs qnhost's conformance checks on one or more plug-in files and returns the report:

        {"seed": 1, "strict": False, "plugins": [{"path": ..., "module": ..., "checks":
         [{"name": "open", "result": "passed", "detail": "", "seconds": 0.006}, ...]}, ...],
         "passed": N, "failed": M, "skipped": 0, "not_run": 0}

    Each check runs in a child process of qnhost, so a crashing module is a failed check here
    too. `only` is a regular expression over check names. Bad input (a missing file, an
    `only` that selects nothing) raises QnError with qnhost's message.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    command = [os.fspath(qnhost) if qnhost is not None else _qnhost(), "validate", "--json"]
    if strict:
        command.append("--strict")
    if only is not None:
        command += ["--only", only]
    if seed is not None:
        command += ["--seed", str(int(seed))]
    if timeout is not None:
        command += ["--timeout", repr(float(timeout))]
    command.append("--")
    command += [os.fspath(path) for path in paths]
    try:
        done = subprocess.run(command, capture_output=True, text=True, errors="surrogateescape")
    except OSError as error:
        raise QnError(f"cannot run qnhost ({command[0]}): {error.strerror}") from None
    if done.returncode not in (0, 1):
        lines = [line for line in done.stderr.splitlines() if line.strip()]
        raise QnError(lines[-1].removeprefix("qnhost: ") if lines else
                      f"qnhost validate ended with status {done.returncode}")
    return json.loads(done.stdout)
