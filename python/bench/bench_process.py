"""What processing through qn costs next to `qnhost process`: DK_3BPShaper with every input
streaming the same random signals, at large blocks. qnhost's figure is the time it reports for
streaming the files through the module (reading the inputs, processing, writing the output);
qn's is the best of several process() calls on arrays in memory. Fails when qn costs more than
10% over qnhost.

    bench_process.py QNHOST PLUGIN [SECONDS_OF_AUDIO]
"""

import pathlib
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

import qn

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from test_bit_identity import write_float_wav  # noqa: E402

RATE = 48000
ALLOWED = 1.10


def qnhost_seconds(qnhost, plugin, files, block, out):
    arguments = [qnhost, "process", plugin, "--block", str(block), "--out", str(out)]
    for name, file in files.items():
        arguments += ["--in", f"{name}={file}"]
    said = subprocess.run(arguments, check=True, capture_output=True, text=True).stdout
    return float(re.search(r"([0-9.]+) ms \(", said).group(1)) / 1000.0


def main():
    qnhost, plugin = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0
    frames = int(seconds * RATE)
    rng = np.random.default_rng(4)
    names = [pin.name for pin in qn.load(plugin).inputs]
    signals = {name: rng.uniform(-0.1, 1.1, frames).astype(np.float32) for name in names}
    worst = 0.0
    with tempfile.TemporaryDirectory() as folder:
        files = {}
        for i, (name, samples) in enumerate(signals.items()):
            files[name] = pathlib.Path(folder) / f"in{i}.wav"
            write_float_wav(files[name], samples, RATE)
        print(f"{frames} samples, {len(names)} inputs streaming")
        print(f"{'block':>6} {'qnhost process':>15} {'qn':>9} {'qn / qnhost':>12}")
        for block in (4096, 16384, 65536):
            host = min(qnhost_seconds(qnhost, plugin, files, block,
                                      pathlib.Path(folder) / "out.wav") for _ in range(3))
            instance = qn.load(plugin).make(rate=RATE, block=block)
            ours = float("inf")
            for _ in range(5):
                started = time.perf_counter()
                instance.process(signals)
                ours = min(ours, time.perf_counter() - started)
            worst = max(worst, ours / host)
            print(f"{block:>6} {host * 1000:>12.1f} ms {ours * 1000:>6.1f} ms {ours / host:>11.2f}x")
    if worst > ALLOWED:
        sys.exit(f"qn costs {worst:.2f}x qnhost process, more than {ALLOWED:.2f}x")


if __name__ == "__main__":
    main()
