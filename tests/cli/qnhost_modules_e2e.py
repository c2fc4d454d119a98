"""End-to-end tests of qnhost on modules that are no shapers: value pins set by their type, a
gate made by scheduled calls, and a module with several outputs.

The fixtures (tests/fixtures/test_plugin):
  qn_test_gate: Gate is 1.0 for High samples (int32Value) at the start of every Period samples
    (floatValue, rounded) from the clock at open on, else 0; defaults Period 100, High 10.
  qn_test_splitter: Copy = In, Negated = -In, Scaled = In * Gain (floatValue, default 0.5),
    Values = Steps (int16Value, -300) + Shift (byteValue, 200) + Count (int32Value, 70000),
    NaN once any canary byte around a value variable has changed.

Usage: qnhost_modules_e2e.py TestClassName (environment as for qnhost_e2e.py)."""
import math
import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from qnhost_support import plugin, read_float_wav, read_float_wav_channels, run
from shaper_reference import f32

GATE = plugin("qn_test_gate")
SPLITTER = plugin("qn_test_splitter")


def gate(period, high, count):
    return [1.0 if i % period < high else 0.0 for i in range(count)]


class EventTests(unittest.TestCase):
    def process_gate(self, *args):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "gate.wav")
            result = run("process", GATE, *args, "--rate", "1000", "--seconds", "1",
                         "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            rate, samples = read_float_wav(out)
        self.assertEqual(rate, 1000)
        return samples

    def test_scheduled_calls_make_the_gate_at_its_period(self):
        # However the host cuts its runs, each edge lands on the sample its call names.
        for block in ["512", "7", "1"]:
            with self.subTest(block=block):
                samples = self.process_gate("--in", "Period=25", "--in", "High=5",
                                            "--block", block)
                self.assertEqual(samples, gate(25, 5, 1000))

    def test_value_pins_start_at_their_default_text(self):
        self.assertEqual(self.process_gate(), gate(100, 10, 1000))

    def test_a_float_period_is_read_as_a_float(self):
        # 24.6 rounds to 25 samples inside the module; an integer reading would refuse it.
        self.assertEqual(self.process_gate("--in", "Period=24.6", "--in", "High=3"),
                         gate(25, 3, 1000))

    def test_a_module_that_floods_the_queue_is_stopped_with_one_line(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run("process", plugin("qn_broken_floods_event_queue"),
                         "--seconds", "1", "--out", os.path.join(folder, "x.wav"))
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
            self.assertIn("queued more than 1024 events", result.stderr)
            self.assertIn("in a process call", result.stderr)
            self.assertEqual(os.listdir(folder), [], "a failed run left its output")

    def test_bench_runs_the_scheduled_calls(self):
        result = run("bench", GATE, "--seconds", "0.05", "--instances", "4")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no sampleStream input to stream", result.stdout)


class ValuePinTests(unittest.TestCase):
    def values_output(self, *args):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "values.wav")
            result = run("process", SPLITTER, *args, "--seconds", "0.01", "--rate", "1000",
                         "--out", "Values=" + out)
            self.assertEqual(result.returncode, 0, result.stderr)
            return read_float_wav(out)[1]

    def test_each_width_gets_its_value_and_no_more(self):
        # Extremes of each type; Values stays a number only while every canary byte is whole.
        cases = [
            ([], -300 + 200 + 70000),
            (["--in", "Steps=-32768", "--in", "Shift=255", "--in", "Count=-2000000"],
             -32768 + 255 - 2000000),
            (["--in", "Steps=32767", "--in", "Shift=0", "--in", "Count=16000000"],
             32767 + 16000000),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                samples = self.values_output(*args)
                self.assertEqual(len(samples), 10)
                self.assertFalse(any(math.isnan(v) for v in samples), "a canary changed")
                self.assertEqual(set(samples), {float(want)})

    def test_values_out_of_their_type_are_refused(self):
        cases = [
            ("Steps=32768", 'int16Value pin "Steps", which takes a whole number from -32768'),
            ("Steps=1.5", "is no value for int16Value"),
            ("Shift=-1", 'byteValue pin "Shift", which takes a whole number from 0 to 255'),
            ("Shift=256", "from 0 to 255"),
            ("Count=2147483648", "int32Value"),
            ("Gain=inf", "floatValue"),
            ("Gain=1e39", "floatValue"),
            ("Gain=", "floatValue"),
            ("Mark=1", "is of datatype 3, which holds no value"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "x.wav")
            for argument, fragment in cases:
                with self.subTest(argument=argument):
                    result = run("process", SPLITTER, "--in", argument, "--seconds", "0.01",
                                 "--out", out)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(fragment, result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
            self.assertEqual(os.listdir(folder), [], "a refused run wrote something")


class EveryOutputTests(unittest.TestCase):
    def test_process_writes_every_output_and_chosen_ones(self):
        with tempfile.TemporaryDirectory() as folder:
            whole = os.path.join(folder, "all.wav")
            values = os.path.join(folder, "values.wav")
            negated = os.path.join(folder, "negated.wav")
            result = run("process", SPLITTER, "--in", "In=4", "--in", "Gain=-1.5",
                         "--seconds", "0.005", "--rate", "1000", "--block", "3",
                         "--out", whole, "--out", "Val=" + values, "--out", "#8=" + negated)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn('("Copy", "Negated", "Scaled", "Values")', result.stdout)
            rate, channels = read_float_wav_channels(whole)
            self.assertEqual(rate, 1000)
            into = f32(0.4)
            self.assertEqual(channels, [[into] * 5, [-into] * 5, [f32(into * -1.5)] * 5,
                                        [69900.0] * 5])
            self.assertEqual(read_float_wav(values), (1000, [69900.0] * 5))
            self.assertEqual(read_float_wav(negated), (1000, [-into] * 5))

    def test_out_arguments_are_checked_before_the_run(self):
        cases = [
            (["--out", "In=x.wav"], 'pin "In" is not an output'),
            (["--out", "Sideways=x.wav"], 'has no pin "Sideways"'),
            (["--out", "a.wav", "--out", "Copy=a.wav"], 'names "a.wav" twice'),
            (["--out", "Copy="], "names no file"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for args, fragment in cases:
                with self.subTest(args=args):
                    result = run("process", SPLITTER, "--seconds", "0.01", *args, cwd=folder)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(fragment, result.stderr)
            self.assertEqual(os.listdir(folder), [], "a refused run wrote something")
            # A file whose name has an '=' goes with a folder before it.
            result = run("process", SPLITTER, "--seconds", "0.01", "--out", "./a=b.wav",
                         cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.listdir(folder), ["a=b.wav"])

    def test_curve_plots_every_output_by_name(self):
        with tempfile.TemporaryDirectory() as folder:
            svg = os.path.join(folder, "c.svg")
            result = run("curve", SPLITTER, "--in", "Gain=2", "--points", "5", "--from", "0",
                         "--to", "8", "--csv", "-", "--svg", svg)
            self.assertEqual(result.returncode, 0, result.stderr)
            root = ET.parse(svg).getroot()
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "control_volts,Copy,Negated,Scaled,Values")
        for line, volts in zip(lines[1:], [0, 2, 4, 6, 8]):
            control, copy, negated, scaled, values = map(float, line.split(","))
            swept = f32(volts / 10)
            self.assertAlmostEqual(control, swept * 10, delta=1e-6)
            self.assertAlmostEqual(copy, swept * 10, delta=1e-6)
            self.assertAlmostEqual(negated, -swept * 10, delta=1e-6)
            self.assertAlmostEqual(scaled, f32(swept * 2) * 10, delta=1e-6)
            self.assertEqual(values, 699000.0)
        ns = {"s": "http://www.w3.org/2000/svg"}
        drawn = [p.get("data-output") for p in root.findall(".//s:polyline[@class='curve']", ns)]
        self.assertEqual(drawn, ["Copy", "Negated", "Scaled", "Values"])
        legend = [t.text for t in root.findall(".//s:g[@class='legend']/s:text", ns)]
        self.assertEqual(legend, drawn)

        plot = run("curve", SPLITTER)
        self.assertEqual(plot.returncode, 0, plot.stderr)
        self.assertIn("(Copy = *, Negated = +, Scaled = x, Values = # against In", plot.stdout)

    def test_curve_sweeps_only_a_sample_input(self):
        result = run("curve", SPLITTER, "--sweep", "Gain")
        self.assertEqual(result.returncode, 2)
        self.assertIn('"Gain" is a floatValue pin; only a sampleStream input can be swept',
                      result.stderr)
        result = run("curve", GATE)
        self.assertEqual(result.returncode, 2)
        self.assertIn("has no sampleStream input", result.stderr)


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
