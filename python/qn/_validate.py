"""qn.validate: qnhost validate's report as Python data."""

from __future__ import annotations

import json
import numbers
import os
import subprocess
from typing import Any, Iterable, Mapping, Optional, Union

from ._errors import ArgumentError, ArgumentTypeError, QnError

PathName = Union[str, "os.PathLike[str]"]


def _qnhost() -> str:
    from ._where import QNHOST

    return QNHOST


def _texts(value: Union[str, Iterable[str], None], what: str) -> list[str]:
    if value is None:
        return []
    items = [value] if isinstance(value, str) else list(value)
    for item in items:
        if not isinstance(item, str):
            raise ArgumentTypeError(f"{what} must be text, not {type(item).__name__}")
    return items


def _skips(skip: Union[Mapping[str, str], Iterable[str], None]) -> list[str]:
    if isinstance(skip, Mapping):
        pairs = [f"{check}={reason}" for check, reason in skip.items()]
        return _texts(pairs, "skip")
    return _texts(skip, "skip")


def validate(paths: Union[PathName, Iterable[PathName]], strict: bool = False,
             only: Optional[str] = None, seed: Optional[int] = None,
             timeout: Optional[float] = None,
             policy: Union[str, Iterable[str], None] = None,
             skip: Union[Mapping[str, str], Iterable[str], None] = None,
             junit: Optional[PathName] = None, in_process: bool = False,
             qnhost: Optional[PathName] = None) -> dict[str, Any]:
    """Runs qnhost's conformance checks on one or more plug-in files and returns the report:

        {"seed": 1, "strict": False, "plugins": [{"path": ..., "module": ..., "checks":
         [{"name": "open", "result": "passed", "detail": "", "seconds": 0.006}, ...]}, ...],
         "passed": N, "failed": M, "skipped": 0, "not_run": 0}

    The options are qnhost validate's: `strict` adds the strict level; `only` is a regular
    expression over check names; `seed` seeds the random checks; `timeout` is the seconds each
    check may take (None: qnhost's default); `policy` names the policies the module follows
    ("run-sleep"), whose checks then run too; `skip` maps checks not to run to the reason the
    report gives (or is a list of "CHECK=REASON"); `junit` also writes a JUnit XML report to
    that file; `in_process` runs the checks in qnhost's own process, for a debugger.

    Each check runs in a child process of qnhost (unless `in_process`), so a crashing module is
    a failed check here too. Bad input (a missing file, an `only` that selects nothing) raises
    QnError with qnhost's message.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    command = [os.fspath(qnhost) if qnhost is not None else _qnhost(), "validate", "--json"]
    if strict:
        command.append("--strict")
    if only is not None:
        command += ["--only", *_texts(only, "only")]
    if seed is not None:
        if isinstance(seed, bool) or not isinstance(seed, numbers.Integral) or seed < 0:
            raise ArgumentError(f"seed must be a whole number from 0 on, not {seed!r}")
        command += ["--seed", str(int(seed))]
    if timeout is not None:
        if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real):
            raise ArgumentTypeError(f"timeout must be a number of seconds, not "
                                    f"{type(timeout).__name__}")
        command += ["--timeout", repr(float(timeout))]
    for name in _texts(policy, "policy"):
        command += ["--policy", name]
    for item in _skips(skip):
        command += ["--skip", item]
    if junit is not None:
        command += ["--junit", os.fspath(junit)]
    if in_process:
        command.append("--in-process")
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
    report: dict[str, Any] = json.loads(done.stdout)
    return report
