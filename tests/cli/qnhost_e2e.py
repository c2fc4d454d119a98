"""End-to-end tests of the qnhost executable: run it as a user would and check what it prints
and writes against the plug-ins' pin tables and independently computed curves.

Usage: qnhost_e2e.py TestClassName   (QNHOST names the executable, QN_PLUGIN_DIR the folder
of the shipped plug-ins and QN_TEST_PLUGIN_DIR that of the plug-ins built for tests)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from qnhost_support import (PLUGINS, QNHOST, SHAPERS, plugin, read_float_wav, run,
                            write_float_wav)
from shaper_reference import NAMES, PINS, curve, default_corners, f32


class InfoTests(unittest.TestCase):
    def test_properties_exports_and_pin_table(self):
        for name in SHAPERS:
            with self.subTest(plugin=name):
                result = run("info", plugin(name))
                self.assertEqual(result.returncode, 0, result.stderr)
                out = result.stdout
                self.assertRegex(out, r"(?m)^  name +%s$" % re.escape(NAMES[name]))
                self.assertRegex(out, r"(?m)^  identifier +%s$" % name)
                self.assertRegex(out, r"(?m)^  framework +2230$")
                self.assertRegex(out, r"(?m)^  exports +getModuleProperties, makeModule$")
                self.assertIn("Shaper with %s breakpoints" % name[3], out)
                rows = re.findall(r'(?m)^    (\d+) +"([^"]*)" +(\w+) +(\w+) +(?:"([^"]*)"|-)$', out)
                expected = [(str(i), pin, direction, "sampleStream", default or "")
                            for i, (pin, direction, default) in enumerate(PINS[name])]
                self.assertEqual(rows, expected)

    def test_several_plugins_at_once(self):
        result = run("info", *[plugin(name) for name in SHAPERS])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.count("  framework   2230"), 3)

    def test_a_dll_is_read_from_its_file_where_it_cannot_load(self):
        # The PE fixture, whose module definition asks for these names; the windows-x86
        # preset's tests read the shaper DLLs so (qnhost_under_wine.py).
        dll = os.environ.get("QN_PE_FIXTURE", "")
        if not os.path.isfile(dll):
            self.skipTest("no PE file built (the mingw-w64 toolchain is missing)")
        result = run("info", dll)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout
        self.assertRegex(out, r'(?m)^  file +PE32 x86, internal name "QnFixture\.dll"$')
        self.assertRegex(out, r"(?m)^  exports +fixture_alpha, fixture_beta, fixture_sleep$")
        self.assertRegex(out, r"(?m)^  imports +.*qn_peer\.dll \(1 function\)")
        self.assertRegex(out, r"(?m)^  not loaded +this qnhost loads ELF .* libraries only; its "
                              r"texts and pins need a qnhost built for PE32 x86$")
        self.assertNotIn("  pins", out)
        # Elsewhere such a file is refused in one line that says why.
        result = run("curve", dll)
        self.assertEqual(result.returncode, 2)
        self.assertIn("is a PE32 x86 library: this qnhost loads ELF", result.stderr)

    def test_extra_export_is_listed(self):
        result = run("info", plugin("qn_broken_extra_export"))
        self.assertRegex(result.stdout,
                         r"(?m)^  exports +fixtureBuildNumber, getModuleProperties, makeModule$")


class CurveTests(unittest.TestCase):
    def csv_points(self, *args):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "curve.csv")
            result = run("curve", *args, "--csv", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(path) as table:
                lines = table.read().splitlines()
        self.assertEqual(lines[0], "control_volts,output_volts")
        return [tuple(map(float, line.split(","))) for line in lines[1:]]

    def assert_curve(self, name, corners_bottom_up, points):
        self.assertEqual(len(points), 221)
        self.assertAlmostEqual(points[0][0], -0.5, places=5)
        self.assertAlmostEqual(points[-1][0], 10.5, places=5)
        for control_volts, output_volts in points:
            x = f32(control_volts / 10)
            want = curve(name, x, [v / 10 for v in corners_bottom_up]) * 10
            self.assertAlmostEqual(output_volts, want, delta=1e-5,
                                   msg="%s at %g V" % (name, control_volts))

    def test_default_corners_are_the_pins_default_texts(self):
        for name in SHAPERS:
            with self.subTest(plugin=name):
                self.assert_curve(name, default_corners(name), self.csv_points(plugin(name)))

    def test_corners_and_shapes(self):
        cases = [
            ("DK_1BPShaper", ["--corner", "10=10", "--corner", "5=0", "--corner", "0=10"],
             [10, 0, 10]),
            ("DK_1BPShaper", ["--shape", "fold"], [0, 10, 0]),
            ("DK_2BPShaper", ["--corner", "6.6=-2.5", "--corner", "#4=1"], [1, 3.3333, -2.5, 10]),
            ("DK_2BPShaper", ["--shape", "V"], [10, f32(10 / 3), f32(10 / 3), 10]),
            ("DK_3BPShaper", ["--shape", "identity"], [0, 2.5, 5, 7.5, 10]),
            ("DK_3BPShaper", ["--shape", "fold", "--corner", "5.0=4"], [0, 10, 4, 10, 0]),
        ]
        for name, args, corners in cases:
            with self.subTest(plugin=name, args=args):
                self.assert_curve(name, corners, self.csv_points(plugin(name), *args))

    def test_svg_is_xml_with_title_axes_and_corners(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "curve.svg")
            result = run("curve", plugin("DK_3BPShaper"), "--shape", "V", "--svg", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            root = ET.parse(path).getroot()
        ns = {"s": "http://www.w3.org/2000/svg"}
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(root.find("s:title", ns).text, NAMES["DK_3BPShaper"])
        texts = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
        self.assertIn("Control 0-10v (V)", texts)
        self.assertIn("Output (V)", texts)
        self.assertTrue({"0", "5", "10"} <= set(texts))
        self.assertEqual(len(root.findall(".//s:g[@class='corners']/s:circle", ns)), 5)
        points = root.find(".//s:polyline[@class='curve']", ns).get("points").split()
        self.assertEqual(len(points), 221)
        self.assertGreaterEqual(len(root.findall(".//s:g[@class='grid']/s:line", ns)), 20)

    def test_terminal_plot_without_output_file(self):
        result = run("curve", plugin("DK_1BPShaper"), "--shape", "V")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(NAMES["DK_1BPShaper"], result.stdout)
        rows = [line for line in result.stdout.splitlines() if "|" in line]
        self.assertEqual(len(rows), 16)
        # A V: the curve touches the top at both ends and the bottom in the middle.
        top = rows[[r.split("|")[0].strip() for r in rows].index("10.0")]
        bottom = rows[[r.split("|")[0].strip() for r in rows].index("0.0")]
        self.assertIn("o", top.split("|")[1][:8])
        self.assertIn("o", bottom.split("|")[1][28:36])


class PinTests(unittest.TestCase):
    """Pins are named by exact name, #N, or the one name that starts so; a bare number is
    never a description number."""

    def csv_points(self, name, *args):
        result = run("curve", plugin(name), *args, "--csv", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "control_volts,output_volts")
        return result, [tuple(map(float, line.split(","))) for line in lines[1:]]

    def test_numbers_are_names_or_their_starts(self):
        cases = [
            # On DK_3BPShaper "5" and "2" start only "5.0" and "2.5" (pins #3 and #4).
            ("DK_3BPShaper", ["--corner", "5=10", "--corner", "2=0"], [0, 0, 10, 7.5, 10],
             ['"5" is pin #3 "5.0"', '"2" is pin #4 "2.5"']),
            ("DK_2BPShaper", ["--corner", "6=1", "--corner", "3=1"], [0, 1, 1, 10],
             ['"6" is pin #2 "6.6"', '"3" is pin #3 "3.3"']),
            ("DK_1BPShaper", ["--corner", "5=1", "--corner", "1=3"], [0, 1, 3],
             ['"5" is pin #2 "5" (its exact name)', '"1" is pin #1 "10"']),
            ("DK_3BPShaper", ["--corner", "#5=4", "--corner", "7=6"], [4, 2.5, 5, 6, 10],
             ['"#5" is pin #5 "0" (its description number)', '"7" is pin #2 "7.5"']),
        ]
        for name, args, corners_bottom_up, said in cases:
            with self.subTest(plugin=name, args=args):
                result, points = self.csv_points(name, *args)
                for control_volts, output_volts in points:
                    want = curve(name, f32(control_volts / 10),
                                 [v / 10 for v in corners_bottom_up]) * 10
                    self.assertAlmostEqual(output_volts, want, delta=1e-5)
                for line in said:
                    self.assertIn(line, result.stderr)

    def test_names_that_fit_no_pin_or_several(self):
        cases = [
            ("DK_3BPShaper", "--corner", "6=1", 'has no pin "6" (its pins: #0 "Control 0-10v"'),
            ("DK_3BPShaper", "--corner", "#7=1", 'has no pin "#7"'),
            ("DK_3BPShaper", "--corner", "5.00=1", 'has no pin "5.00"'),
            ("qn_test_odd_texts", "--sweep", "lev",
             '"lev" fits several pins (#0 "Level", #1 "level 2")'),
        ]
        for name, option, argument, fragment in cases:
            with self.subTest(argument=argument):
                result = run("curve", plugin(name), option, argument)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(option + ": ", result.stderr)
                self.assertIn(fragment, result.stderr)


class AnyModuleTests(unittest.TestCase):
    """curve and bench on modules that are no shapers, and on shapers swept elsewhere."""

    def sweep(self, name, *args):
        with tempfile.TemporaryDirectory() as folder:
            svg = os.path.join(folder, "c.svg")
            result = run("curve", plugin(name), *args, "--points", "11", "--csv", "-",
                         "--svg", svg)
            self.assertEqual(result.returncode, 0, result.stderr)
            root = ET.parse(svg).getroot()
        points = [tuple(map(float, line.split(","))) for line in result.stdout.splitlines()[1:]]
        ns = {"s": "http://www.w3.org/2000/svg"}
        markers = root.findall(".//s:g[@class='corners']/s:circle", ns)
        texts = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
        return result, points, len(markers), texts

    def test_sweep_any_input(self):
        # The test plug-in adds its inputs; "level 2" swept from -0.5 to 10.5 V, "Level" held at
        # its default of 5 V.
        result, points, markers, texts = self.sweep("qn_test_odd_texts", "--sweep", "level 2")
        self.assertIn('--sweep "level 2" is pin #1 "level 2"', result.stderr)
        self.assertEqual(len(points), 11)
        for swept, out in points:
            self.assertAlmostEqual(out, f32(f32(swept / 10) + 0.5) * 10, delta=1e-5)
        self.assertEqual(markers, 0)
        self.assertIn("level 2 (V)", texts)
        self.assertIn("Sum\\x1b[2J (V)", texts)

        # A shaper swept at a corner, control held at 2.5 V (a quarter): the output is half
        # the "5" corner, and no corner markers, which belong to the control axis.
        result, points, markers, _ = self.sweep("DK_1BPShaper", "--sweep", "5", "--corner",
                                                "control=2.5", "--to", "10")
        for swept, out in points:
            self.assertAlmostEqual(out, swept / 2, delta=1e-5)
        self.assertEqual(markers, 0)

        # The shaper's control sweep keeps its corners.
        _, _, markers, _ = self.sweep("DK_1BPShaper")
        self.assertEqual(markers, 3)

    def test_shapes_need_corners(self):
        result = run("curve", plugin("qn_test_odd_texts"), "--shape", "V")
        self.assertEqual(result.returncode, 2)
        self.assertIn("has no curve corners", result.stderr)

    def test_bench_speaks_of_the_modules_own_pins(self):
        result = run("bench", plugin("qn_test_odd_texts"), "--seconds", "0.05",
                     "--instances", "4")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('input "Level" streaming', result.stdout)
        self.assertNotIn("control", result.stdout.lower())
        self.assertIn("no instance asked to sleep", result.stdout)
        self.assertEqual(result.stdout.count("% of one core"), 1)


class SmallThingsTests(unittest.TestCase):
    def test_version(self):
        result = run("--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^qnhost \d+\.\d+\.\d+, .*\b2230\b")

    def test_help_shows_defaults(self):
        cases = [("curve", ["--points INT:INT in [2 - 1000000]=221", "--shape", "=default",
                            "=-0.5", "=10.5"]),
                 ("process", ["=512", "=44100"]),
                 ("bench", ["=256", "=64"])]
        for command, fragments in cases:
            with self.subTest(command=command):
                result = run(command, "--help")
                self.assertEqual(result.returncode, 0)
                flat = " ".join(result.stdout.split())
                for fragment in fragments:
                    self.assertIn(" ".join(fragment.split()), flat)

    def test_a_bare_file_name_is_a_path(self):
        result = run("info", "DK_1BPShaper.so", cwd=PLUGINS)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"(?m)^  identifier +DK_1BPShaper$")

    def test_module_texts_cannot_drive_the_terminal(self):
        result = subprocess.run([QNHOST, "info", plugin("qn_test_odd_texts")],
                                capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode("utf-8")  # valid UTF-8: the lone 0x9b byte is escaped
        self.assertFalse(any(ord(c) < 0x20 and c != "\n" or 0x7F <= ord(c) <= 0x9F
                             for c in out), out)
        self.assertIn("  name        Odd\\x1b]0;title\\x07 texts\n", out)
        self.assertIn("  about       Adds\\tits inputs\n              \\x1b[31mred\\x9b\n"
                      "              last line\n", out)
        self.assertIn('"Sum\\x1b[2J"', out)

    def test_no_axis_says_minus_zero(self):
        for name in SHAPERS:
            with self.subTest(plugin=name), tempfile.TemporaryDirectory() as folder:
                svg = os.path.join(folder, "c.svg")
                result = run("curve", plugin(name), "--svg", svg)
                self.assertEqual(result.returncode, 0, result.stderr)
                texts = [t.text for t in ET.parse(svg).iter("{http://www.w3.org/2000/svg}text")]
                self.assertIn("0", texts)
                self.assertFalse([t for t in texts if re.fullmatch(r"-0(\.0*)?", t)], texts)


class ProcessTests(unittest.TestCase):
    def test_wav_round_trip_matches_the_curve(self):
        control = [f32(-0.2 + 1.4 * i / 999) for i in range(1000)]
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "control.wav")
            target = os.path.join(folder, "out.wav")
            write_float_wav(source, control, rate=48000)
            result = run("process", plugin("DK_2BPShaper"), "--in", "control=" + source,
                         "--in", "6.6=2", "--out", target, "--block", "100")
            self.assertEqual(result.returncode, 0, result.stderr)
            rate, output = read_float_wav(target)
            # Nothing left under a temporary name.
            self.assertEqual(sorted(os.listdir(folder)), ["control.wav", "out.wav"])
        self.assertEqual(rate, 48000)
        self.assertEqual(len(output), 1000)
        corners = [0.0, f32(0.33333), 0.2, 1.0]
        expected = [curve("DK_2BPShaper", x, corners) for x in control]
        self.assertEqual(output, expected)
        self.assertIn("1000 samples in 10 blocks, 10 process calls, 0 sleep requests",
                      result.stdout)

    def test_constant_inputs_let_the_module_sleep(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "out.wav")
            result = run("process", plugin("DK_1BPShaper"), "--in", "control=2.5",
                         "--out", target, "--seconds", "0.1", "--rate", "10000", "--block", "64")
            self.assertEqual(result.returncode, 0, result.stderr)
            rate, output = read_float_wav(target)
        self.assertEqual((rate, len(output)), (10000, 1000))
        self.assertEqual(set(output), {0.25})
        self.assertIn("1000 samples in 16 blocks, 1 process call, 1 sleep request,",
                      result.stdout)


class BadInputTests(unittest.TestCase):
    def assert_one_line_error(self, args, fragment, folder=None):
        result = run(*args)
        self.assertNotEqual(result.returncode, 0, args)
        self.assertNotIn(result.returncode, (-6, -11, 134, 139), "crashed: %s" % args)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(fragment, lines[0])
        if folder is not None:
            leftovers = [f for f in os.listdir(folder) if "out" in f]
            self.assertEqual(leftovers, [], "a failed run left files behind")

    def test_bad_inputs(self):
        with tempfile.TemporaryDirectory() as folder:
            text_file = os.path.join(folder, "notes.txt")
            with open(text_file, "w") as notes:
                notes.write("not audio, not a library\n")
            fake_wav = os.path.join(folder, "fake.wav")
            with open(fake_wav, "w") as fake:
                fake.write("RIFF but not really")
            a = os.path.join(folder, "a.wav")
            b = os.path.join(folder, "b.wav")
            c = os.path.join(folder, "c.wav")
            write_float_wav(a, [0.1] * 100, rate=44100)
            write_float_wav(b, [0.2] * 100, rate=48000)
            write_float_wav(c, [0.3] * 90, rate=44100)
            out = os.path.join(folder, "out.wav")
            one = plugin("DK_1BPShaper")
            cases = [
                (["info", os.path.join(folder, "missing.so")], "no such file"),
                (["info", text_file], "cannot load"),
                (["info", plugin("qn_broken_describe_only")], "does not export makeModule"),
                (["info", plugin("qn_broken_null_make_module")], "makeModule(0, 1) answers null"),
                (["validate", os.path.join(folder, "missing.so")], "no such file"),
                (["curve", one, "--corner", "7=3"], 'has no pin "7"'),
                (["curve", one, "--corner", "5=abc"], '"abc" is not a number of volts'),
                (["curve", one, "--corner", "Output=3"], "is not a corner input"),
                (["process", one, "--in", "Sideways=" + a, "--out", out], 'no pin "Sideways"'),
                (["process", one, "--in", "10=5v", "--out", out],
                 "neither a number of volts nor an existing file"),
                (["process", one, "--in", "control=" + os.path.join(folder, "gone.wav"),
                  "--out", out], "neither a number of volts nor an existing file"),
                (["process", one, "--in", "control=" + fake_wav, "--out", out],
                 "not a readable audio file"),
                (["process", one, "--in", "control=" + a, "--in", "5=" + b, "--out", out],
                 "Hz"),
                (["process", one, "--in", "control=" + a, "--in", "5=" + c, "--out", out],
                 "has 90 samples"),
                (["process", one, "--out", out], "--seconds"),
                (["process", one, "--in", "control=" + a,
                  "--out", os.path.join(folder, "no", "such", "folder.wav")], "cannot write"),
                (["frobnicate"], "see --help"),
            ]
            for args, fragment in cases:
                with self.subTest(args=args[:3]):
                    self.assert_one_line_error(args, fragment, folder)

    def test_help_on_every_subcommand(self):
        for command in ["info", "curve", "process", "validate", "bench", "demo"]:
            with self.subTest(command=command):
                result = run(command, "--help")
                self.assertEqual(result.returncode, 0)
                self.assertIn(command, result.stdout)
                self.assertIn("--help", result.stdout)


class DemoTests(unittest.TestCase):
    def test_demo_writes_plots_and_sounds(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run("demo", "--plugins", PLUGINS, "--out", folder)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            files = sorted(os.listdir(folder))
            for name in SHAPERS:
                for shape in ["default", "identity", "V", "fold"]:
                    ET.parse(os.path.join(folder, "%s-%s.svg" % (name, shape)))
                for shape in ["identity", "fold"]:
                    self.assertIn("%s-%s-sine.wav" % (name, shape), files)
            self.assertEqual(len(files), 12 + 7 + 4)
            _, control = read_float_wav(os.path.join(folder, "control-sine.wav"))
            _, folded = read_float_wav(os.path.join(folder, "DK_3BPShaper-fold-sine.wav"))
        self.assertEqual(folded, [curve("DK_3BPShaper", x, [0, 1, 0, 1, 0]) for x in control])
        self.assertAlmostEqual(min(control), 0.0, places=6)
        self.assertAlmostEqual(max(control), 1.0, places=6)
        # Every shaper passes every check it is given, and the total adds them up.
        counts = re.findall(r"^DK_\dBPShaper +(\d+) passed, 0 failed$", result.stdout, re.M)
        self.assertEqual(len(counts), 3, result.stdout)
        self.assertIn("\n%d passed, 0 failed\n" % sum(map(int, counts)), result.stdout)
        self.assertIn("Everything went to " + os.path.realpath(folder), result.stdout)

    def test_an_installed_qnhost_finds_the_installed_shapers(self):
        # As `cmake --install` lays them out: <prefix>/bin/qnhost, <prefix>/lib/qn/plugins.
        with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(prefix, "bin"))
            shutil.copy(QNHOST, os.path.join(prefix, "bin", "qnhost"))
            installed = os.path.join(prefix, "lib", "qn", "plugins")
            os.makedirs(installed)
            for name in SHAPERS:
                shutil.copy(plugin(name), installed)
            result = subprocess.run([os.path.join(prefix, "bin", "qnhost")], capture_output=True,
                                    text=True, timeout=300, cwd=work)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn(os.path.join(installed, "DK_1BPShaper.so"), result.stdout)
            written = sorted(os.listdir(os.path.join(work, "qnhost-demo")))
            self.assertIn("DK_3BPShaper-fold-110hz.wav", written)
            self.assertEqual(len(written), 12 + 7 + 4)

    def test_bench_reports_cost_and_sleeping_instances(self):
        result = run("bench", plugin("DK_2BPShaper"), "--seconds", "0.05", "--instances", "8",
                     "--block", "128")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"[\d.]+ ns per sample, [\d.]+ million samples per second")
        self.assertIn("(6 instances asleep)", result.stdout)
        self.assertEqual(result.stdout.count("% of one core"), 2)

    def test_bench_holds_idle_inputs_constant(self):
        # The steady module sleeps only on a run whose input samples are all equal: the idle
        # three of every four instances sleep, the streaming one never does.
        result = run("bench", plugin("qn_test_steady"), "--seconds", "0.05", "--instances", "8")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("(6 instances asleep)", result.stdout)


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
