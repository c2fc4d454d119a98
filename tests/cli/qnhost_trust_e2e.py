"""End-to-end tests of qnhost against modules and inputs that would make it silently wrong: a
module that prints from every stage and switches the process to a German locale, one that
throws or calls exit(), numbers written with leading zeros, WAV input whose header promises more
than arrives, output names as long as the file system allows, default texts no host can read.

Usage: qnhost_trust_e2e.py TestClassName   (QNHOST, QN_PLUGIN_DIR and QN_TEST_PLUGIN_DIR name
the executable and the plug-in folders)."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from qnhost_support import (QNHOST, SHAPERS, parse_float_wav, plugin, read_float_wav, run,
                            run_binary)

CHATTY = plugin("qn_test_chatty")
DOUBLER = plugin("qn_test_doubler")
# A number as qnhost writes one, and nothing else: no comma, no locale.
NUMBER = re.compile(r"-?\d+(\.\d+)?(e[+-]\d+)?")


def f32(value):
    """The nearest 32-bit float, as the module computes in."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def wav_image(samples, promised_bytes=None, rate=8000):
    """A mono 32-bit float WAV image whose header promises `promised_bytes` of data."""
    data = struct.pack("<%df" % len(samples), *samples)
    size = len(data) if promised_bytes is None else promised_bytes
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    return (b"RIFF" + struct.pack("<I", min(0xFFFFFFFF, 4 + 8 + len(fmt) + 8 + size)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", size) + data)


# What the module prints: "chatty printf: open", "chatty cout: open 1.5", ...
PRINTED = re.compile(r"chatty (printf|cout|fd 1)?:")


class PrintsTests(unittest.TestCase):
    """Whatever a module prints (at load, in open, in process, at unload; through printf,
    std::cout and descriptor 1) goes to standard error, never into data on standard output."""

    def assert_printed_aside(self, result, stages=("loaded", "open", "process", "unloaded")):
        self.assertEqual(result.returncode, 0, result.stderr)
        for stage in stages:
            for channel in ("printf", "cout", "fd 1"):
                self.assertIn("chatty %s: %s" % (channel, stage), result.stderr)

    def test_a_wav_on_standard_output_is_the_wav_alone(self):
        result = run_binary("process", CHATTY, "--in", "In=1", "--seconds", "0.01", "--out", "-")
        self.assert_printed_aside(result)
        rate, samples = parse_float_wav(result.stdout)
        self.assertEqual((rate, len(samples)), (44100, 441))
        # In is 1 volt and Offset its default text "2.5" volts: 0.1 + 0.25 on the host scale.
        self.assertEqual(set(samples), {f32(f32(0.1) + f32(0.25))})

    def test_text_on_standard_output_is_the_report_alone(self):
        everything = ("loaded", "open", "process", "unloaded")
        cases = [(["curve", CHATTY, "--points", "3", "--from", "0", "--to", "2", "--csv", "-"],
                  lambda out: out.splitlines()[0] == "control_volts,output_volts", everything),
                 (["info", CHATTY], lambda out: "QN_TestChatty" in out, ("loaded", "unloaded")),
                 # validate's checks run in children of their own, which say nothing here.
                 (["validate", CHATTY, "--only", "^exports$", "--json"],
                  lambda out: json.loads(out)["passed"] == 1, ())]
        for args, looks_right, stages in cases:
            with self.subTest(command=args[0]):
                result = run(*args)
                self.assertIsNone(PRINTED.search(result.stdout), result.stdout)
                self.assertTrue(looks_right(result.stdout), result.stdout)
                self.assert_printed_aside(result, stages)


class LocaleTests(unittest.TestCase):
    """Numbers are read and written the same whatever the locale is or becomes: here the module
    switches the process to de_DE.UTF-8 in open, whose decimal point is a comma."""

    def test_the_module_switched_the_locale(self):
        result = run("curve", CHATTY, "--points", "2", "--csv", "-")
        self.assertIn("chatty: a number in this locale: 1,50", result.stderr,
                      "no German locale: scripts/install-deps.sh generates de_DE.UTF-8")

    def test_csv_svg_and_summaries_keep_the_decimal_point(self):
        with tempfile.TemporaryDirectory() as folder:
            svg = os.path.join(folder, "c.svg")
            curve = run("curve", CHATTY, "--points", "5", "--from", "0", "--to", "4", "--csv", "-",
                        "--svg", svg)
            self.assertEqual(curve.returncode, 0, curve.stderr)
            rows = [line.split(",") for line in curve.stdout.splitlines()[1:]]
            self.assertEqual(len(rows), 5)
            for control, output in rows:
                self.assertRegex(control, NUMBER)
                self.assertRegex(output, NUMBER)
                # Offset's default text "2.5" read as 2.5 volts, not as 2 nor as nothing.
                self.assertAlmostEqual(float(output) - float(control), 2.5, places=5)
            with open(svg, encoding="utf-8") as image:
                self.assertIn('viewBox="0 0 720.00 480.00"', image.read())
        process = run_binary("process", CHATTY, "--seconds", "0.01", "--out", "-")
        self.assertRegex(process.stderr, r"\d+\.\d ms \(\d+x real time\)")
        bench = run("bench", CHATTY, "--seconds", "0.01", "--instances", "2")
        self.assertEqual(bench.returncode, 0, bench.stderr)
        self.assertRegex(bench.stdout, r"\n  \d+\.\d\d ns per sample, \d+\.\d million")
        self.assertRegex(bench.stdout, r"\d+\.\d{3}% of one core")

    def test_validate_names_the_locale_change_and_puts_it_back(self):
        # Every check the chatty module meets names its setlocale in open, whatever the machine;
        # the figures of a check that measures reach the report with a point.
        result = run("validate", CHATTY, "--strict", "--only", "^strict-denormal-cost$")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("the process-wide state changed across a call of plugOpen: the C "
                      "library's locale (setlocale) \"C\" -> \"de_DE.UTF-8\"", result.stdout)
        self.assertNotRegex(result.stdout, r"\d,\d")

    def test_qnhost_in_a_german_environment_writes_what_it_writes_in_c(self):
        args = ["curve", plugin(SHAPERS[2]), "--corner", "5=2.5", "--points", "21", "--csv", "-"]
        plain = subprocess.run([QNHOST, *args], capture_output=True, text=True,
                               env=dict(os.environ, LC_ALL="C"))
        german = subprocess.run([QNHOST, *args], capture_output=True, text=True,
                                env=dict(os.environ, LC_ALL="de_DE.UTF-8"))
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertEqual(german.stdout, plain.stdout)
        self.assertIn("\n5,2.5\n", plain.stdout)  # the corner held at "2.5" volts


class FaultsTests(unittest.TestCase):
    """A module that throws (its framework stops the exception) or ends the process (exit(), or
    _Exit() without exit's handlers) in a call, plugClose too: one line naming the call, exit
    status 2, no file left behind."""

    def test_every_subcommand_names_the_call_and_leaves_nothing(self):
        stopped = "which its framework caught at the C boundary: the call did not finish its work"
        threw = "the plug-in threw an exception of type "
        cases = [
            ("1001", threw + 'std::out_of_range ("fault 1001 asked for it") in a process call, ' +
             stopped),
            ("1002", threw + "int in a process call, " + stopped),
            ("1005", threw + 'std::runtime_error ("status refused") in the delivery of an '
                     "eventPinStatus event, " + stopped),
            ("1003", "the plug-in ended the process with exit(0) in process"),
            ("1004", "the plug-in ended the process with exit(3) in process"),
            ("1006", "the plug-in ended the process with _Exit(0) in process"),
            ("1007", threw + 'std::logic_error ("close refused") in plugClose, ' + stopped),
        ]
        for fault, message in cases:
            for command in ("process", "curve"):
                with self.subTest(fault=fault, command=command), \
                        tempfile.TemporaryDirectory() as folder:
                    out = ["--seconds", "0.01", "--out", "out.wav"] if command == "process" \
                        else ["--csv", "out.csv"]
                    result = run(command, CHATTY, "--in", "Fault=" + fault, *out, cwd=folder)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    said = [line for line in result.stderr.splitlines()
                            if line.startswith("qnhost: ") and " is pin " not in line]
                    self.assertEqual(said, ["qnhost: " + message], result.stderr)
                    self.assertEqual(os.listdir(folder), [], "a failed run left files behind")

    def test_validate_names_an_exception_its_framework_stopped(self):
        result = run("validate", plugin("qn_test_thrower"), "--only", "^separate-instances$")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn('failed: the plug-in threw an exception of type std::runtime_error ("negative input") in a '
                      "process call, which its framework caught at the C boundary: the call did "
                      "not finish its work; a module's calls throw nothing", result.stdout)


class NumbersTests(unittest.TestCase):
    """Numbers written with leading zeros are decimal everywhere; other bases are refused."""

    def test_leading_zeros_are_decimal(self):
        wav = run_binary("process", DOUBLER, "--rate", "044100", "--block", "0100",
                         "--seconds", "0.01", "--out", "-")
        self.assertEqual(wav.returncode, 0, wav.stderr)
        self.assertEqual(len(parse_float_wav(wav.stdout)[1]), 441)
        self.assertEqual(parse_float_wav(wav.stdout)[0], 44100)
        self.assertIn("441 samples in 5 blocks", wav.stderr)
        curve = run("curve", DOUBLER, "--points", "011", "--csv", "-")
        self.assertEqual(len(curve.stdout.splitlines()), 12, curve.stderr)
        report = run("validate", DOUBLER, "--only", "^exports$", "--json", "--seed", "010")
        self.assertEqual(json.loads(report.stdout)["seed"], 10)
        with tempfile.TemporaryDirectory() as folder:
            made = run("new", "Mix", "--inputs", "03", "--dir", os.path.join(folder, "Mix"))
            self.assertEqual(made.returncode, 0, made.stderr)
            with open(os.path.join(folder, "Mix", "src", "Mix.cpp"), encoding="utf-8") as source:
                self.assertIn("Mixes 3 inputs", source.read())

    def test_other_bases_are_refused(self):
        cases = [(["process", DOUBLER, "--rate", "0x10", "--seconds", "1", "--out", "-"],
                  '"0x10" is not a whole number'),
                 (["curve", DOUBLER, "--points", "1e3"], '"1e3" is not a whole number'),
                 (["curve", DOUBLER, "--from", "0x1p3"], '"0x1p3" is not a finite number'),
                 (["process", DOUBLER, "--seconds", "0,5", "--out", "-"],
                  '"0,5" is not a finite number')]
        for args, fragment in cases:
            with self.subTest(args=args[2:]):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(fragment, result.stderr)


class ShortInputTests(unittest.TestCase):
    """A WAV whose header promises more than arrives is used as far as it arrived, with a
    warning that gives both counts; the output is never padded to the promise."""

    def run_doubler(self, source, stdin=None, out="out.wav", cwd=None):
        return subprocess.run([QNHOST, "process", DOUBLER, "--in", "In=" + source, "--out", out],
                              input=stdin, capture_output=True, timeout=120, cwd=cwd)

    def test_what_arrived_is_used_and_the_promise_named(self):
        samples = [i / 1000.0 for i in range(1000)]
        doubled = [f32(2 * f32(x)) for x in samples]
        for promised in (400000, 0xFFFFFFFF):
            image = wav_image(samples, promised)
            for how in ("file", "pipe"):
                with self.subTest(promised=promised, input=how), \
                        tempfile.TemporaryDirectory() as folder:
                    with open(os.path.join(folder, "in.wav"), "wb") as wav:
                        wav.write(image)
                    if how == "file":
                        result = self.run_doubler("in.wav", cwd=folder)
                    else:
                        result = self.run_doubler("/dev/stdin", stdin=image, cwd=folder)
                    stderr = result.stderr.decode()
                    self.assertEqual(result.returncode, 0, stderr)
                    self.assertIn("its header promised %d samples, but its data ended after "
                                  "1000; the run used the 1000 that arrived" % (promised // 4),
                                  stderr)
                    path = os.path.join(folder, "out.wav")
                    with open(path, "rb") as wav:
                        self.assertEqual(wav.read(4), b"RIFF")  # a plain WAV, not RF64
                    self.assertEqual(read_float_wav(path), (8000, doubled))

    def test_a_stream_of_unknown_length_gives_the_same_bytes_every_time(self):
        image = wav_image([0.25] * 300, 0xFFFFFFFF)
        outputs = [self.run_doubler("/dev/stdin", stdin=image, out="-") for _ in range(2)]
        for result in outputs:
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(outputs[0].stdout, outputs[1].stdout)
        self.assertEqual(parse_float_wav(outputs[0].stdout), (8000, [0.5] * 300))


class LongNameTests(unittest.TestCase):
    def test_an_output_name_as_long_as_the_file_system_allows(self):
        with tempfile.TemporaryDirectory() as folder:
            longest = os.pathconf(folder, "PC_NAME_MAX")
            cases = [("process", DOUBLER, "--seconds", "0.01", "--out", "w" * (longest - 4) +
                      ".wav"),
                     ("curve", DOUBLER, "--csv", "c" * (longest - 4) + ".csv")]
            for args in cases:
                with self.subTest(command=args[0]):
                    result = run(*args, cwd=folder)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn(args[-1], os.listdir(folder))
            self.assertEqual(len(os.listdir(folder)), 2, "a temporary file was left")


class DefaultTextTests(unittest.TestCase):
    """An input left at a default text that reads as nothing of its pin holds 0, and qnhost
    process says so for each such pin, and only for those it does not give."""

    def test_each_unreadable_default_left_alone_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "sum.wav")
            result = run("process", plugin("qn_test_settings"), "--seconds", "0.01",
                         "--out", "Sum=" + out, "--in", "Huge=0")
            self.assertEqual(result.returncode, 0, result.stderr)
            warned = [line for line in result.stderr.splitlines() if "warning" in line]
            self.assertEqual(warned, [
                'qnhost: warning: the default text "zero" of pin "Unreadable" is no number of '
                "volts; 0 volts is used instead",
                'qnhost: warning: the default text "LP" of int32Value pin "Mode" is no such '
                "value (a whole number from -2147483648 to 2147483647); 0 is used instead"])
            # Sum = Unreadable + Huge + Level + Mode: only Level's 2.5 volts (0.25) is not 0.
            self.assertEqual(set(read_float_wav(out)[1]), {f32(0.25)})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:2])
