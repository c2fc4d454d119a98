"""python -m qn: what qn sees of plug-ins, and qnhost validate's verdict on them."""

from __future__ import annotations

import argparse
import sys
import textwrap
from typing import Any, Optional, Sequence

import qn


def _arguments() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m qn",
        description="Loads each plug-in as qn does and describes it: its texts and its pins, "
                    "with their datatypes and default texts. With --validate, also runs qnhost "
                    "validate's conformance checks on them and lists every check that did not "
                    "pass. Exit status 0, 1 when a check failed, 2 when a plug-in did not load.")
    parser.add_argument("plugins", nargs="+", metavar="PLUGIN", help="plug-in library files")
    parser.add_argument("--version", action="version",
                        version=f"qn {qn.__version__} for Python {sys.version.split()[0]}")
    parser.add_argument("--isolated", action="store_true",
                        help="load each plug-in in a child process, as qn.load(isolated=True)")
    checks = parser.add_argument_group("validation (qnhost validate's options)")
    checks.add_argument("--validate", action="store_true", help="run the conformance checks")
    checks.add_argument("--strict", action="store_true", help="also the strict level")
    checks.add_argument("--only", metavar="REGEX", help="only the checks whose names match")
    checks.add_argument("--seed", type=int, help="seed of the random checks")
    checks.add_argument("--timeout", type=float, help="seconds each check may take")
    checks.add_argument("--policy", action="append", metavar="NAME",
                        help="a policy the module follows (run-sleep); repeatable")
    checks.add_argument("--skip", action="append", metavar="CHECK=REASON",
                        help="a check not to run, and why; repeatable")
    return parser


def _printable(text: str) -> str:
    """A module's text with its control characters escaped: it may not drive the terminal."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def _describe(plugin: qn.Plugin) -> None:
    print(f"{_printable(plugin.label)}: {_printable(plugin.name)} "
          f"(framework {plugin.framework_version})")
    for line in plugin.about.splitlines():
        print(f"  {_printable(line)}")
    for pin in plugin.pins:
        default = "" if pin.default is None else f" = {pin.default!r}"
        slot = "" if pin.slot is not None else " (no slot)"
        print(f"  #{pin.index} {pin.direction:6} {pin.datatype:12} {pin.name!r}{default}{slot}")


def _report(report: dict[str, Any]) -> None:
    for plugin in report["plugins"]:
        for check in plugin["checks"]:
            if check["result"] not in ("passed", "skipped"):
                detail = textwrap.shorten(check["detail"], 300)
                print(f"{plugin['module']}: {check['name']} {check['result']}: {detail}")
    print(f"{report['passed']} passed, {report['failed']} failed, {report['skipped']} skipped, "
          f"{report['not_run']} not run")


def main(argv: Optional[Sequence[str]] = None) -> int:
    options = _arguments().parse_args(argv)
    try:
        for path in options.plugins:
            with qn.load(path, isolated=options.isolated) as plugin:
                _describe(plugin)
        if not options.validate:
            return 0
        report = qn.validate(options.plugins, strict=options.strict, only=options.only,
                             seed=options.seed, timeout=options.timeout, policy=options.policy,
                             skip=options.skip)
    except qn.QnError as error:
        print(f"python -m qn: {error}", file=sys.stderr)
        return 2
    _report(report)
    return 1 if report["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
