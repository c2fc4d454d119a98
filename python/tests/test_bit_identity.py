"""A numpy sweep through DK_3BPShaper gives the same bits as `qnhost process` on the same
signals written as WAV files."""

import struct
import subprocess

import numpy as np
import pytest

import qn


def write_float_wav(path, samples, rate):
    data = np.asarray(samples, dtype="<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)  # IEEE float, mono
    path.write_bytes(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
                     b"fmt " + struct.pack("<I", len(fmt)) + fmt +
                     b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    content = path.read_bytes()
    assert content[:4] in (b"RIFF", b"RF64") and content[8:12] == b"WAVE"
    position, fmt = 12, None
    while position < len(content):
        chunk, size = content[position:position + 4], struct.unpack_from("<I", content,
                                                                         position + 4)[0]
        body = content[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif chunk == b"data":
            assert fmt[0] in (3, 0xFFFE) and fmt[1] == 1 and fmt[5] == 32, fmt
            return np.frombuffer(body, dtype="<f4")
        position += 8 + size + (size & 1)
    raise AssertionError("no data chunk")


@pytest.mark.parametrize("block", [512, 100])
def test_sweep_matches_qnhost_process(shaper3, qnhost, tmp_path, block):
    rate, frames = 48000, 96_001
    rng = np.random.default_rng(23)
    # The whole control range and beyond, the thresholds, and corners that move.
    control = np.linspace(-0.25, 1.25, frames, dtype=np.float32)
    control[::997] = np.float32(1.00001)
    control[1::991] = np.float32(-0.00001)
    corners = {"0": rng.uniform(-1, 1, frames).astype(np.float32),
               "2.5": np.sin(np.linspace(0, 40, frames)).astype(np.float32),
               "10": rng.standard_normal(frames).astype(np.float32)}
    held = {"5.0": 3.3, "7.5": -6.6666}  # volts, as `--in PIN=VOLTS`

    arguments = [qnhost, "process", str(shaper3), "--block", str(block),
                 "--out", str(tmp_path / "out.wav")]
    for name, samples in {"Control 0-10v": control, **corners}.items():
        file = tmp_path / f"in-{len(arguments)}.wav"
        write_float_wav(file, samples, rate)
        arguments += ["--in", f"{name}={file}"]  # gain 10 V, offset 0: the samples as they are
    for name, volts in held.items():
        arguments += ["--in", f"{name}={volts}"]
    subprocess.run(arguments, check=True, capture_output=True)
    expected = read_float_wav(tmp_path / "out.wav")

    instance = qn.load(shaper3).make(rate=rate, block=block)
    out = instance.process({"Control 0-10v": control, **corners, **held})["Output"]
    assert out.shape == expected.shape
    assert np.array_equal(out.view(np.uint32), expected.view(np.uint32))
