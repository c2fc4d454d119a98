"""End-to-end tests of what qnhost reads and writes: output targets (standard output, symbolic
links, FIFOs, devices, RF64), numbers checked before any work, audio mapped into a pin, and
the demo's tones checked by their spectrum against the curves' definition.

Usage: qnhost_io_e2e.py TestClassName   (QNHOST and QN_PLUGIN_DIR name the executable and the
plug-in folder)."""
import math
import os
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET

from qnhost_support import (QNHOST, SHAPERS, harmonic_amplitudes, parse_float_wav, plugin,
                            read_float_wav, run, run_binary, write_float_wav)
from shaper_reference import curve, f32

ONE = plugin("DK_1BPShaper")
CSV_HEADER = "control_volts,output_volts\n"


class FifoReader:
    """Reads a FIFO to its end in a thread, as another program would."""

    def __init__(self, path):
        self.data = b""
        self.thread = threading.Thread(target=self.read, args=(path,))
        self.thread.start()

    def read(self, path):
        with open(path, "rb") as fifo:
            self.data = fifo.read()

    def join(self):
        self.thread.join(timeout=60)
        return self.data


class OutputTests(unittest.TestCase):
    def test_dash_is_standard_output(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run("curve", ONE, "--csv", "-", cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.startswith(CSV_HEADER))
            self.assertEqual(len(result.stdout.splitlines()), 222)

            result = run("curve", ONE, "--svg", "-", "--csv", "c.csv", cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(ET.fromstring(result.stdout).tag, "{http://www.w3.org/2000/svg}svg")
            self.assertIn("wrote c.csv", result.stderr)

            wav = run_binary("process", ONE, "--in", "control=2.5", "--seconds", "0.01",
                             "--rate", "8000", "--out", "-", cwd=folder)
            self.assertEqual(wav.returncode, 0, wav.stderr)
            self.assertEqual(parse_float_wav(wav.stdout), (8000, [0.25] * 80))
            self.assertIn("80 samples", wav.stderr)

            both = run("curve", ONE, "--svg", "-", "--csv", "-", cwd=folder)
            self.assertEqual(both.returncode, 2)
            self.assertEqual(sorted(os.listdir(folder)), ["c.csv"])

    def test_symbolic_links_are_followed(self):
        with tempfile.TemporaryDirectory() as folder:
            data = os.path.join(folder, "data")
            os.mkdir(data)
            target = os.path.join(data, "curve.csv")
            with open(target, "w") as old:
                old.write("old\n")
            os.chmod(target, 0o600)
            link = os.path.join(folder, "link.csv")
            os.symlink("data/curve.csv", link)
            dangling = os.path.join(folder, "new.wav")
            os.symlink("data/made.wav", dangling)

            result = run("curve", ONE, "--csv", link)
            self.assertEqual(result.returncode, 0, result.stderr)
            result = run("process", ONE, "--in", "control=5", "--seconds", "0.001",
                         "--rate", "8000", "--out", dangling)
            self.assertEqual(result.returncode, 0, result.stderr)

            self.assertEqual(os.readlink(link), "data/curve.csv")
            self.assertEqual(os.readlink(dangling), "data/made.wav")
            with open(target) as written:
                self.assertTrue(written.read().startswith(CSV_HEADER))
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
            self.assertEqual(read_float_wav(os.path.join(data, "made.wav")), (8000, [0.5] * 8))
            self.assertEqual(sorted(os.listdir(data)), ["curve.csv", "made.wav"])
            self.assertEqual(sorted(os.listdir(folder)), ["data", "link.csv", "new.wav"])

    def test_special_files_are_written_in_place(self):
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)
            reader = FifoReader(fifo)
            result = run("curve", ONE, "--csv", fifo, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(reader.join().decode().startswith(CSV_HEADER))

            reader = FifoReader(fifo)
            result = run("process", ONE, "--in", "control=10", "--seconds", "0.01",
                         "--rate", "4000", "--out", fifo, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(parse_float_wav(reader.join()), (4000, [1.0] * 40))
            self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

            if os.geteuid() == 0:  # a character device of our own: a second null device
                device = os.path.join(folder, "null")
                os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
                for args in (["curve", ONE, "--csv", device],
                             ["process", ONE, "--in", "control=1", "--seconds", "0.01",
                              "--out", device]):
                    result = run(*args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(stat.S_ISCHR(os.lstat(device).st_mode))
            self.assertEqual(sorted(os.listdir(folder)), ["fifo"] +
                             (["null"] if os.geteuid() == 0 else []))

    def test_rf64_beyond_four_gigabytes(self):
        # 1.1e9 samples are 4.4 GB: more than a WAV header can announce. For a pipe the whole
        # file is written to the temporary folder first, then copied; reading its header is
        # enough, and closing the pipe then ends the run, which removes its temporary copy.
        frames = 1_100_000_000
        if shutil.disk_usage(tempfile.gettempdir()).free < 6 * 2**30:
            self.skipTest("needs 6 GiB free in the temporary folder for a 4.4 GB file")
        with tempfile.TemporaryDirectory() as folder, \
                tempfile.TemporaryDirectory() as temporary:
            process = subprocess.Popen([QNHOST, "process", ONE, "--in", "control=1", "--rate",
                                        "1000000", "--seconds", "1100", "--out", "-"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       cwd=folder, env=dict(os.environ, TMPDIR=temporary))
            try:
                ready, _, _ = select.select([process.stdout], [], [], 300)
                self.assertTrue(ready, "no header within five minutes")
                header = process.stdout.read(4096)
            finally:
                process.stdout.close()
                status = process.wait(timeout=120)
                message = process.stderr.read().decode()
                process.stderr.close()
            self.assertEqual(status, 2, message)
            self.assertIn("cannot write to standard output", message)
            self.assertEqual(os.listdir(folder), [])
            self.assertEqual(os.listdir(temporary), [], "the temporary copy stayed")
        self.assertEqual(header[:4], b"RF64")
        self.assertEqual(header[8:16], b"WAVEds64")
        riff_size, data_size, sample_count = (int.from_bytes(header[20:28], "little"),
                                              int.from_bytes(header[28:36], "little"),
                                              int.from_bytes(header[36:44], "little"))
        self.assertEqual((data_size, sample_count), (frames * 4, frames))
        # The 64-bit RIFF size counts everything after its own eight bytes.
        data = header.index(b"data")
        self.assertEqual(header[data + 4:data + 8], b"\xff\xff\xff\xff")
        self.assertEqual(riff_size, data + 8 + frames * 4 - 8)
        self.assertEqual(header[data + 8:data + 12], struct.pack("<f", 0.1))  # 1 volt


class NumberTests(unittest.TestCase):
    def assert_refused(self, args, fragment, folder=None):
        result = run(*args, timeout=30)
        self.assertEqual(result.returncode, 2, (args, result.stdout, result.stderr))
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(fragment, lines[0])
        if folder is not None:
            self.assertEqual(os.listdir(folder), [], "a refused run wrote something")

    def test_lengths_are_checked_before_any_work(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.wav")
            base = ["process", ONE, "--in", "control=1", "--out", out]
            cases = [("nan", "not a finite number"), ("inf", "not a finite number"),
                     ("-inf", "not a finite number"), ("1e300", "out of range"),
                     ("-1", "out of range"), ("0", "shorter than one sample"),
                     ("1e-9", "shorter than one sample"),
                     ("1e12", "samples a run may take")]
            for seconds, fragment in cases:
                with self.subTest(seconds=seconds):
                    self.assert_refused(base + ["--seconds", seconds], fragment, folder)
            # More than the disk holds, within the length a run may take.
            space = os.statvfs(folder)
            frames = 2 * space.f_bavail * space.f_frsize // 4
            if frames < 2 ** 40:
                self.assert_refused(base + ["--rate", "1000000", "--seconds",
                                            str(frames // 1000000 + 1)], "free", folder)
                # Standard output takes a complete temporary copy first, which must fit too.
                to_stdout = ["process", ONE, "--in", "control=1", "--out", "-", "--rate",
                             "1000000", "--seconds", str(frames // 1000000 + 1)]
                result = subprocess.run([QNHOST, *to_stdout], capture_output=True, timeout=30,
                                        env=dict(os.environ, TMPDIR=folder))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"(its temporary copy): the output would take", result.stderr)
                self.assertEqual(os.listdir(folder), [])

    def test_other_numbers(self):
        with tempfile.TemporaryDirectory() as folder:
            audio = os.path.join(folder, "in.wav")
            write_float_wav(audio, [0.0] * 10)
            out = os.path.join(folder, "out.wav")
            cases = [
                (["bench", ONE, "--seconds", "nan"], "not a finite number"),
                (["bench", ONE, "--seconds", "inf"], "not a finite number"),
                (["bench", ONE, "--instances", "100000", "--block", "65536"], "MiB"),
                (["bench", ONE, "--instances", "100000", "--seconds", "3600"], "at most 1e10"),
                (["curve", ONE, "--from", "nan"], "not a finite number"),
                (["curve", ONE, "--to", "inf"], "not a finite number"),
                (["curve", ONE, "--from", "5", "--to", "1"], "--from must lie below --to"),
                (["curve", ONE, "--corner", "10=1e300"], "out of range"),
                (["curve", ONE, "--corner", "10=nan"], "is not a number of volts"),
                (["curve", ONE, "--points", "1"], "--points"),
                (["process", ONE, "--in", "control=" + audio + ":nan", "--out", out],
                 "gain"),
                (["process", ONE, "--in", "control=" + audio + ":1:1e9", "--out", out],
                 "offset"),
                (["process", ONE, "--in", "control=-2e6", "--out", out, "--seconds", "1"],
                 "out of range"),
            ]
            for args, fragment in cases:
                with self.subTest(args=args[2:]):
                    self.assert_refused(args, fragment)
            self.assertEqual(os.listdir(folder), ["in.wav"])


class AudioTests(unittest.TestCase):
    def test_gain_and_offset_map_a_file_into_the_pin(self):
        ramp = [f32(-1 + 2 * i / 99) for i in range(100)]
        corners = [0.0, 0.5, 1.0]  # DK_1BPShaper's defaults, bottom up, host scale
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "bi:polar.wav")  # a ':' in the name too
            write_float_wav(source, ramp)
            outputs = {}
            for suffix in ["", ":10", ":5:5", ":-5:5"]:
                target = os.path.join(folder, "out.wav")
                result = run("process", ONE, "--in", "control=" + source + suffix,
                             "--out", target)
                self.assertEqual(result.returncode, 0, result.stderr)
                outputs[suffix] = read_float_wav(target)[1]
        # volts = sample * gain + offset; the host scale divides by 10.
        for suffix, gain, offset in [("", 10, 0), (":10", 10, 0), (":5:5", 5, 5),
                                     (":-5:5", -5, 5)]:
            expected = [curve("DK_1BPShaper", f32(s * gain / 10 + offset / 10), corners)
                        for s in ramp]
            self.assertEqual(outputs[suffix], expected, suffix)
        # By default the bipolar file's lower half lies below the control range.
        self.assertEqual(set(outputs[""][:50]), {0.0})
        self.assertGreater(len(set(outputs[":5:5"][:50])), 40)

    def test_a_dropped_channel_is_announced(self):
        with tempfile.TemporaryDirectory() as folder:
            stereo = os.path.join(folder, "stereo.wav")
            write_float_wav(stereo, [0.25, 0.75] * 20, channels=2)
            target = os.path.join(folder, "out.wav")
            result = run("process", ONE, "--in", "control=" + stereo, "--out", target)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read_float_wav(target)[1], [0.25] * 20)
        self.assertIn("warning: " + stereo + " has 2 channels; pin \"Control 0-10v\" gets only "
                      "the first", result.stderr)

    def test_rate_and_seconds_beside_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "in.wav")
            write_float_wav(source, [0.5] * 30, rate=44100)
            target = os.path.join(folder, "out.wav")
            base = ["process", ONE, "--in", "control=" + source, "--out", target]
            refused = [(["--rate", "48000"], "runs at 44100 Hz, and qnhost does not resample"),
                       (["--seconds", "1"], "--seconds sets the length only when no input")]
            for extra, fragment in refused:
                with self.subTest(extra=extra):
                    result = run(*base, *extra)
                    self.assertEqual(result.returncode, 2, result.stdout)
                    self.assertIn(fragment, result.stderr)
                    self.assertFalse(os.path.exists(target))
            result = run(*base, "--rate", "44100")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read_float_wav(target), (44100, [0.5] * 30))


class ListenTests(unittest.TestCase):
    """The demo's tones: a 110 Hz sine whose swing reaches 0 to 10 volts after three seconds,
    through each shaper's fold. Over whole periods of the full swing, the spectrum of each file
    must be that of the fold curve driven by a full-range sine, computed here from the curves'
    definition."""

    RATE = 44100
    FOLDS = {"DK_1BPShaper": [0, 1, 0], "DK_2BPShaper": [0, 1, 0, 1],
             "DK_3BPShaper": [0, 1, 0, 1, 0]}

    def reference_harmonics(self, name):
        points = 4000  # one period of the ideal tone, finely sampled
        wave = [curve(name, f32(0.5 + 0.5 * math.sin(2 * math.pi * i / points)),
                      self.FOLDS[name]) for i in range(points)]
        return harmonic_amplitudes(wave, points, 1, 10)

    def test_the_tones_carry_each_curves_harmonics(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run("demo", "--plugins", os.path.dirname(ONE), "--out", folder)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            tones = {name: read_float_wav(os.path.join(folder, name + "-fold-110hz.wav"))
                     for name in SHAPERS}
            rate, sine = read_float_wav(os.path.join(folder, "sine-110hz.wav"))
        self.assertIn("Listen to DK_3BPShaper-fold-110hz.wav first", result.stdout)
        self.assertEqual((rate, len(sine)), (self.RATE, 4 * self.RATE))
        self.assertAlmostEqual(max(map(abs, sine)), 1.0, places=3)

        # 88 whole periods of the full swing, from 3.1 s on.
        start, length = int(3.1 * self.RATE), int(0.8 * self.RATE)
        centroids = []
        for segments, name in enumerate(SHAPERS, start=2):
            with self.subTest(plugin=name):
                rate, samples = tones[name]
                self.assertEqual((rate, len(samples)), (self.RATE, len(sine)))
                self.assertEqual(max(map(abs, samples)), 1.0)  # normalised to -1..1
                # Ends in silence, not with a jump: the last millisecond fades to 0.
                self.assertEqual(samples[-1], 0.0)
                self.assertLess(max(map(abs, samples[-44:])), 0.01)
                measured = harmonic_amplitudes(samples[start:start + length], self.RATE, 110, 10)
                expected = self.reference_harmonics(name)
                for k, (got, want) in enumerate(zip(measured, expected), start=1):
                    self.assertAlmostEqual(got / max(measured), want / max(expected), delta=0.02,
                                           msg="harmonic %d" % k)
                # A fold of N segments gives mostly the Nth harmonic, as the demo says.
                self.assertEqual(measured.index(max(measured)) + 1, segments)
                self.assertIn("mostly %d Hz" % (110 * segments), result.stdout)
                power = [a * a for a in measured]
                centroids.append(sum(k * p for k, p in enumerate(power, 1)) / sum(power))
        self.assertEqual(centroids, sorted(centroids), "brighter with every corner")


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
