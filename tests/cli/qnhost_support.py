"""What the qnhost end-to-end tests share: where qnhost and the plug-ins are, running qnhost,
and reading and writing WAV files independently of libsndfile."""
import math
import os
import struct
import subprocess

QNHOST = os.environ["QNHOST"]
PLUGINS = os.environ["QN_PLUGIN_DIR"]
TEST_PLUGINS = os.environ["QN_TEST_PLUGIN_DIR"]
SHAPERS = ["DK_1BPShaper", "DK_2BPShaper", "DK_3BPShaper"]


def plugin(name):
    """The shipped plug-ins by name, and those built only for tests."""
    return os.path.join(PLUGINS if name in SHAPERS else TEST_PLUGINS, name + ".so")


def run(*args, timeout=120, cwd=None):
    return subprocess.run([QNHOST, *args], capture_output=True, text=True, timeout=timeout,
                          cwd=cwd)


def run_binary(*args, timeout=120, cwd=None):
    """As run, with stdout as bytes (for data written to standard output)."""
    result = subprocess.run([QNHOST, *args], capture_output=True, timeout=timeout, cwd=cwd)
    result.stderr = result.stderr.decode("utf-8", "replace")
    return result


def write_float_wav(path, samples, rate=44100, channels=1):
    """32-bit float WAV; `samples` interleaved when there are several channels."""
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(data)) + data)


def parse_float_wav(blob):
    """(rate, samples) of a mono 32-bit float WAV image, RF64 sizes included."""
    rate, channels, samples = parse_float_wav_channels(blob)
    assert channels == 1, channels
    return rate, samples


def parse_float_wav_channels(blob):
    """(rate, channel count, interleaved samples) of a 32-bit float WAV image."""
    assert blob[:4] in (b"RIFF", b"RF64") and blob[8:12] == b"WAVE", blob[:12]
    at, rate, channels, samples, data_size = 12, None, None, None, None
    while at + 8 <= len(blob):
        tag, size = blob[at:at + 4], struct.unpack("<I", blob[at + 4:at + 8])[0]
        if tag == b"ds64":
            data_size = struct.unpack("<Q", blob[at + 16:at + 24])[0]
        if tag == b"data" and size == 0xFFFFFFFF:
            size = data_size
        body = blob[at + 8:at + 8 + size]
        if tag == b"fmt ":
            kind, channels, rate = struct.unpack("<HHI", body[:8])
            assert kind in (3, 0xFFFE), kind
        elif tag == b"data":
            samples = list(struct.unpack("<%df" % (size // 4), body))
        at += 8 + size + (size & 1)
    return rate, channels, samples


def read_float_wav(path):
    with open(path, "rb") as wav:
        return parse_float_wav(wav.read())


def read_float_wav_channels(path):
    """(rate, [samples of channel 0, of channel 1, ...]) of a 32-bit float WAV file."""
    with open(path, "rb") as wav:
        rate, channels, samples = parse_float_wav_channels(wav.read())
    return rate, [samples[c::channels] for c in range(channels)]


def harmonic_amplitudes(samples, rate, hertz, count):
    """Amplitudes of the first `count` harmonics of `hertz`; the samples should hold whole
    periods, so that no harmonic leaks into another."""
    found = []
    for k in range(1, count + 1):
        step = 2 * math.pi * k * hertz / rate
        re = sum(v * math.cos(step * i) for i, v in enumerate(samples))
        im = sum(v * math.sin(step * i) for i, v in enumerate(samples))
        found.append(2 * math.hypot(re, im) / len(samples))
    return found
