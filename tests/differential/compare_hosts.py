"""Runs the scenarios (scenarios.py) through every host given and compares each output bit for
bit with numpy's statement of what the module computes and with the first host that ran it:
`qnhost process` of each build (qnhost.exe under Wine for a Windows build), and the qn package,
in its process and isolated, where a build has it. Each scenario runs in the C locale and in
de_DE.UTF-8 (the hosts get it as LC_ALL; qn's own process sets it, as a notebook would). A
difference between two hosts is a defect in one of them; any difference fails.

Usage: compare_hosts.py --build DIR [--build DIR ...] [--qn] [--locale NAME ...] [--only REGEX]
  --build  a build folder (build/default, build/m32, build/windows-x86): its qnhost and the
           plug-ins beside it
  --qn     also run the qn package of the first build that has one
"""
import argparse
import locale as locales
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenarios as table  # noqa: E402

LOCALES = ["C", "de_DE.UTF-8"]
QN_MODES = {"qn in-process": False, "qn isolated": True}
# Far more than any scenario takes, under Wine on a busy machine too.
RUN_SECONDS = 300


class Build:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        cli = os.path.join(self.folder, "host", "cli")
        self.windows = os.path.exists(os.path.join(cli, "qnhost.exe"))
        self.qnhost = os.path.join(cli, "qnhost.exe" if self.windows else "qnhost")
        if not os.path.exists(self.qnhost):
            raise SystemExit(f"{folder}: no qnhost built there")
        self.suffix = ".dll" if self.windows else ".so"
        self.name = os.path.basename(self.folder.rstrip(os.sep))
        self.stuck = False  # a run through it did not end: the others are not tried

    def library(self, module):
        return os.path.join(self.folder, module.folder, module.file + self.suffix)

    def has_qn(self):
        package = os.path.join(self.folder, "python", "qn")
        return os.path.isdir(package) and any(name.startswith("_qn.") for name in
                                              os.listdir(package))


def float_wav(samples, rate):
    data = np.asarray(samples, "<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(data, channels):
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise ValueError("the output is no WAV file")
    position = 12
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        if chunk == b"data":
            body = data[position + 8:position + 8 + size]
            return np.frombuffer(body, "<f4").reshape(-1, channels)
        position += 8 + size + (size & 1)
    raise ValueError("the output has no data chunk")


def qnhost_arguments(scenario, folder):
    (run,) = scenario.runs
    arguments = ["--block", str(scenario.block)]
    streams = False
    for number, (name, given) in enumerate(run.inputs.items()):
        if isinstance(given, table.Stream):
            file = f"in{number}.wav"
            with open(os.path.join(folder, file), "wb") as out:
                out.write(float_wav(given.samples, scenario.rate))
            arguments += ["--in", f"{name}={file}"]  # gain 10 V: the samples as they are
            streams = True
        else:
            arguments += ["--in", f"{name}={given.text}"]
    if not streams:
        arguments += ["--rate", str(scenario.rate), "--seconds", repr(run.frames / scenario.rate)]
    return arguments


def run_qnhost(build, scenario, locale, folder):
    """{output: samples}, or the reason there are none."""
    command = (["wine"] if build.windows else []) + [
        build.qnhost, "process", build.library(scenario.module),
        *qnhost_arguments(scenario, folder), "--out", "out.wav"]
    environment = dict(os.environ, LC_ALL=locale)
    if build.stuck:
        return "not run: an earlier run through this qnhost did not end"
    try:
        result = subprocess.run(command, cwd=folder, env=environment, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        build.stuck = True
        return f"did not end within {RUN_SECONDS} s"
    if result.returncode != 0:
        message = result.stderr.decode("utf-8", "replace").strip().splitlines()
        return f"exit status {result.returncode}: {message[-1] if message else ''}"
    with open(os.path.join(folder, "out.wav"), "rb") as written:
        channels = read_float_wav(written.read(), len(scenario.module.outputs))
    return {name: channels[:, c].copy() for c, name in enumerate(scenario.module.outputs)}


def qn_inputs(run):
    inputs = {}
    for name, given in run.inputs.items():
        if isinstance(given, table.Stream):
            inputs[name] = given.samples
        elif isinstance(given, table.Volts):
            inputs[name] = float(given.text)
        else:
            inputs[name] = given.number()
    return inputs


def qn_worker(build_folder, locale, result_file):
    """Inside a Python of its own: every scenario through qn, in this process and isolated."""
    import qn

    locales.setlocale(locales.LC_ALL, locale)
    build = Build(build_folder)
    results = {}
    for index, scenario in enumerate(table.scenarios()):
        for mode, isolated in QN_MODES.items():
            key = f"{index}/{mode}"
            try:
                plugin = qn.load(build.library(scenario.module), isolated=isolated)
                try:
                    instance = plugin.make(rate=scenario.rate, block=scenario.block)
                    parts = [instance.process(qn_inputs(run), frames=run.frames)
                             for run in scenario.runs]
                finally:
                    plugin.close()
                for name in scenario.module.outputs:
                    results[f"{key}/{name}"] = np.concatenate([part[name] for part in parts])
            except Exception as error:  # noqa: BLE001 - every failure is a result to report
                results[f"{key}/error"] = np.array(f"{type(error).__name__}: {error}")
    np.savez(result_file, **results)


def run_qn(build, locale, folder):
    """{scenario index: {mode: outputs or reason}} from a worker Python."""
    result_file = os.path.join(folder, "qn.npz")
    environment = dict(os.environ, LC_ALL=locale, PYTHONDONTWRITEBYTECODE="1",
                       PYTHONPATH=os.path.join(build.folder, "python"))
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--worker", build.folder,
                           locale, result_file], env=environment, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=1800)
    if done.returncode != 0:
        reason = f"the qn worker ended with status {done.returncode}: {done.stderr.strip()}"
        return {index: {mode: reason for mode in QN_MODES}
                for index in range(len(table.scenarios()))}
    found = np.load(result_file)
    results = {}
    for index, scenario in enumerate(table.scenarios()):
        for mode in QN_MODES:
            key = f"{index}/{mode}"
            if f"{key}/error" in found:
                outcome = str(found[f"{key}/error"])
            else:
                outcome = {name: found[f"{key}/{name}"] for name in scenario.module.outputs}
            results.setdefault(index, {})[mode] = outcome
    return results


def difference(got, want):
    """None when every output has the same bits, else a sentence about the first that differs."""
    if isinstance(got, str):
        return got
    for name, expected in want.items():
        samples = got[name]
        if samples.shape != expected.shape:
            return f'"{name}" has {samples.size} samples, not {expected.size}'
        differs = np.flatnonzero(samples.view(np.uint32) != expected.view(np.uint32))
        if differs.size:
            at = differs[0]
            return (f'"{name}" differs at sample {at} ({differs.size} of {samples.size} '
                    f"differ): {samples[at]!r} where numpy has {expected[at]!r}")
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", action="append", default=[], required=True)
    parser.add_argument("--qn", action="store_true")
    parser.add_argument("--locale", action="append")
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    builds = [Build(folder) for folder in options.build]
    chosen_locales = options.locale or LOCALES
    for locale in chosen_locales:
        try:
            locales.setlocale(locales.LC_ALL, locale)
        except locales.Error:
            raise SystemExit(f"the {locale} locale is not installed here: run "
                             "scripts/install-deps.sh") from None
    locales.setlocale(locales.LC_ALL, "C")
    qn_build = next((build for build in builds if build.has_qn()), None) if options.qn else None
    if options.qn and qn_build is None:
        raise SystemExit("--qn: none of the builds has the qn package")

    every = table.scenarios()
    picked = [(index, scenario) for index, scenario in enumerate(every)
              if re.search(options.only, scenario.name)]
    failures, checked = [], 0
    for locale in chosen_locales:
        with tempfile.TemporaryDirectory() as scratch:
            qn_results = run_qn(qn_build, locale, scratch) if qn_build else {}
            for index, scenario in picked:
                want = table.expected(scenario)
                hosts = {}
                if scenario.single:
                    for build in builds:
                        folder = tempfile.mkdtemp(dir=scratch)
                        name = "qnhost.exe" if build.windows else f"qnhost ({build.name})"
                        hosts[name] = run_qnhost(build, scenario, locale, folder)
                        shutil.rmtree(folder)
                hosts.update(qn_results.get(index, {}))
                checked += len(hosts)
                # Every host against numpy: hosts that agree with it agree with one another, bit
                # for bit; one that does not is named with the hosts it agrees with.
                for host, got in hosts.items():
                    wrong = difference(got, want)
                    if wrong is None:
                        continue
                    same = [other for other, theirs in hosts.items() if other != host
                            and not isinstance(got, str) and difference(theirs, got) is None]
                    failures.append(f"[{locale}] {scenario.name}: {host}: {wrong}"
                                    + (f" (as {', '.join(same)})" if same else ""))
    for failure in failures:
        print(failure)
    print(f"{checked} runs of {len(picked)} scenarios in {len(chosen_locales)} locales through "
          f"{', '.join(build.name for build in builds)}{' and qn' if qn_build else ''}: "
          f"{len(failures)} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--worker":
        try:
            qn_worker(*sys.argv[2:])
        except Exception:  # noqa: BLE001
            traceback.print_exc()
            sys.exit(1)
        sys.exit(0)
    sys.exit(main())
