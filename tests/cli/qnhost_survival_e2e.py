"""End-to-end tests of qnhost against what could take it down or make it destroy a user's files:
damaged libraries, modules that crash or hang, outputs that name inputs, reports that cannot
be written, children left behind by a killed parent.

Usage: qnhost_survival_e2e.py TestClassName   (QNHOST, QN_PLUGIN_DIR and QN_TEST_PLUGIN_DIR
name the executable and the plug-in folders)."""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from qnhost_support import (QNHOST, parse_float_wav, plugin, run, run_binary,
                            write_float_wav)

ONE = plugin("DK_1BPShaper")


def run_with(env_extra, *args, timeout=60, cwd=None):
    env = dict(os.environ, **env_extra)
    return subprocess.run([QNHOST, *args], capture_output=True, text=True, timeout=timeout,
                          cwd=cwd, env=env)


def loaded_end(image):
    """Where the last loaded segment of an ELF image ends in the file."""
    wide = image[4] == 2
    if wide:
        (table,) = struct.unpack_from("<Q", image, 0x20)
        entry_size, entries = struct.unpack_from("<HH", image, 0x36)
    else:
        (table,) = struct.unpack_from("<I", image, 0x1C)
        entry_size, entries = struct.unpack_from("<HH", image, 0x2A)
    end = 0
    for index in range(entries):
        at = table + index * entry_size
        if struct.unpack_from("<I", image, at)[0] != 1:  # PT_LOAD
            continue
        if wide:
            offset, size = struct.unpack_from("<Q", image, at + 8)[0], struct.unpack_from(
                "<Q", image, at + 32)[0]
        else:
            offset, size = struct.unpack_from("<I", image, at + 4)[0], struct.unpack_from(
                "<I", image, at + 16)[0]
        end = max(end, offset + size)
    return end


class OneLineErrorMixin:
    def assert_one_line_error(self, result, fragment):
        """Exit status 2 (never a signal), and one line on stderr that holds `fragment`."""
        self.assertEqual(result.returncode, 2, result.stderr)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(fragment, lines[0])


class DamagedTests(OneLineErrorMixin, unittest.TestCase):
    def test_a_partial_copy_of_a_library_is_refused_by_every_subcommand(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(ONE, "rb") as whole:
                image = whole.read()
            # Cut inside the loaded segments, and just before the end (the section headers, or
            # debug sections in builds that keep them).
            loaded = loaded_end(image)
            for size in (4096, loaded // 2, len(image) - 64):
                partial = os.path.join(folder, "partial.so")
                with open(partial, "wb") as out:
                    out.write(image[:size])
                out_wav = os.path.join(folder, "out.wav")
                cut_in_segments = size < loaded
                for args in (["info", partial], ["curve", partial],
                             ["process", partial, "--seconds", "0.01", "--out", out_wav],
                             ["bench", partial, "--seconds", "0.01"],
                             ["validate", partial, "--only", "exports"]):
                    with self.subTest(size=size, command=args[0]):
                        result = run(*args, cwd=folder)
                        self.assertGreaterEqual(result.returncode, 0, "ended by a signal")
                        if cut_in_segments and args[0] != "validate":
                            self.assert_one_line_error(result, "cannot load " + partial)
                            self.assertIn("past the end of the file", result.stderr)
                if cut_in_segments:
                    self.assertEqual(sorted(os.listdir(folder)), ["partial.so"])

    def test_a_pin_table_without_end_is_refused_by_every_subcommand(self):
        endless = plugin("qn_broken_endless_pins")
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.wav")
            for args in (["info"], ["curve"], ["process", "--seconds", "0.01", "--out", out],
                         ["bench", "--seconds", "0.01"]):
                with self.subTest(command=args[0]):
                    result = run(args[0], endless, *args[1:], timeout=60)
                    self.assert_one_line_error(result, endless + ": the module describes more "
                                               "than 4096 pins")
            self.assertEqual(os.listdir(folder), [])
        result = run("validate", endless, "--only", "pin-descriptions")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stdout, r"pin-descriptions +failed: describes more than 4096 pins")

    def test_the_article_fits_the_format(self):
        windows = os.environ.get("QN_PE_FIXTURE", "")
        if not os.path.exists(windows):
            self.skipTest("no PE fixture built")
        self.assert_one_line_error(run("curve", windows), "is a PE32")


class GuardTests(OneLineErrorMixin, unittest.TestCase):
    def test_a_hanging_module_is_stopped_naming_its_step(self):
        fast = {"QNHOST_TIMEOUT": "1"}
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.wav")
            cases = [
                (plugin("qn_broken_hangs_on_close"), ["info"], "from plugClose within 1 s"),
                (plugin("qn_broken_hangs_on_close"), ["curve"], "from plugClose"),
                (plugin("qn_broken_hangs_in_process"), ["curve"], "from process within 1 s"),
                (plugin("qn_broken_hangs_in_process"), ["bench", "--seconds", "0.1"],
                 "from process"),
                (plugin("qn_broken_hangs_in_process"),
                 ["process", "--seconds", "1", "--out", out], "from process"),
            ]
            for library, args, fragment in cases:
                with self.subTest(library=os.path.basename(library), command=args[0]):
                    started = time.monotonic()
                    result = run_with(fast, args[0], library, *args[1:], cwd=folder)
                    self.assert_one_line_error(result, fragment)
                    self.assertLess(time.monotonic() - started, 20)
                    self.assertEqual(os.listdir(folder), [], "a stopped run left files behind")

    def test_a_crashing_module_ends_in_one_line_and_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.wav")
            crash = plugin("qn_broken_crashes_on_status")
            for args in (["curve", crash, "--csv", os.path.join(folder, "c.csv")],
                         ["process", crash, "--seconds", "0.1", "--out", out],
                         ["bench", crash, "--seconds", "0.01"]):
                with self.subTest(command=args[0]):
                    result = run(*args)
                    self.assert_one_line_error(result, "the plug-in crashed (SIGSEGV")
                    self.assertIn("in a status event", result.stderr)
                    self.assertEqual(os.listdir(folder), [])

    def test_the_time_limit_must_be_a_number_of_seconds(self):
        for value in ("abc", "0", "-1", "nan", "inf", "1e9"):
            with self.subTest(value=value):
                self.assert_one_line_error(run_with({"QNHOST_TIMEOUT": value}, "info", ONE),
                                           "QNHOST_TIMEOUT")

    def test_a_termination_mid_write_leaves_no_temporary_file(self):
        with tempfile.TemporaryDirectory() as folder:
            busy = subprocess.Popen([QNHOST, "process", ONE, "--seconds", "20000", "--out",
                                     "long.wav"], cwd=folder, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while not os.listdir(folder) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertNotEqual(os.listdir(folder), [], "no temporary file was started")
            busy.send_signal(signal.SIGTERM)
            self.assertEqual(busy.wait(timeout=30), -signal.SIGTERM)
            self.assertEqual(os.listdir(folder), [])


class ClashTests(OneLineErrorMixin, unittest.TestCase):
    def test_an_output_never_replaces_an_input_or_another_output(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "sub"))
            recording = os.path.join(folder, "v.wav")
            write_float_wav(recording, [0.25] * 441)
            os.symlink("v.wav", os.path.join(folder, "link.wav"))
            os.link(recording, os.path.join(folder, "hard.wav"))
            library = os.path.join(folder, "one.so")
            shutil.copy(ONE, library)
            with open(recording, "rb") as before:
                kept = before.read()
            cases = [
                (["process", library, "--in", "control=v.wav", "--out", out], "same file")
                for out in ("v.wav", "./v.wav", "link.wav", "hard.wav", "sub/../v.wav",
                            recording)
            ] + [
                (["process", library, "--seconds", "0.01", "--out", "one.so"], "the plug-in"),
                (["curve", library, "--svg", "F", "--csv", "F"], "same file"),
                (["curve", library, "--svg", "F", "--csv", "sub/../F"], "same file"),
                (["curve", library, "--svg", "one.so"], "the plug-in"),
                (["validate", library, "--json", "--junit", "-"], "standard output"),
                (["validate", library, "--junit", "one.so"], "the plug-in"),
            ]
            for args, fragment in cases:
                with self.subTest(args=args):
                    self.assert_one_line_error(run(*args, cwd=folder), fragment)
            with open(recording, "rb") as after:
                self.assertEqual(after.read(), kept)
            with open(library, "rb") as copy, open(ONE, "rb") as original:
                self.assertEqual(copy.read(), original.read())
            self.assertEqual(sorted(os.listdir(folder)),
                             ["hard.wav", "link.wav", "one.so", "sub", "v.wav"])


class ReportTests(OneLineErrorMixin, unittest.TestCase):
    def test_a_report_that_cannot_be_written_is_exit_2(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for args in (["info", ONE], ["curve", ONE],
                     ["validate", ONE, "--only", "exports", "--json"], ["--help"], ["--version"],
                     ["curve", "--help"]):
            with self.subTest(args=args, stream="full"):
                with open("/dev/full", "w") as full:
                    result = subprocess.run([QNHOST, *args], stdout=full, stderr=subprocess.PIPE,
                                            text=True, timeout=120)
                self.assert_one_line_error(result, "cannot write to standard output")
            with self.subTest(args=args, stream="closed"):
                result = subprocess.run([QNHOST, *args], stderr=subprocess.PIPE, text=True,
                                        timeout=120, pass_fds=(), close_fds=True,
                                        preexec_fn=lambda: os.close(1))
                self.assert_one_line_error(result, "cannot write to standard output")

    def test_one_library_named_twice_is_validated_once(self):
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(ONE, os.path.join(folder, "link.so"))
            result = run("validate", ONE, "link.so", "--only", "separate-state", cwd=folder)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("link.so is the same file as", result.stderr)
            self.assertIn("1 passed, 0 failed", result.stdout)


def child_processes(parent):
    """The processes whose parent is `parent`, by /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == parent:
                found.append(int(entry))
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@unittest.skipUnless(sys.platform.startswith("linux"), "reads /proc")
class ChildrenTests(unittest.TestCase):
    def test_no_check_outlives_a_killed_validate(self):
        hang = plugin("qn_broken_hangs_on_close")
        for ending in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=ending):
                parent = subprocess.Popen([QNHOST, "validate", hang, "--timeout", "60"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                children = []
                deadline = time.monotonic() + 30
                while not children and time.monotonic() < deadline:
                    time.sleep(0.05)
                    children = child_processes(parent.pid)
                self.assertTrue(children, "validate started no check")
                parent.send_signal(ending)
                parent.wait(timeout=30)
                deadline = time.monotonic() + 10
                while any(alive(child) for child in children) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertFalse([child for child in children if alive(child)])


class WordingTests(unittest.TestCase):
    def test_counts_agree_with_their_words(self):
        result = run_binary("process", ONE, "--seconds", "0.0001", "--rate", "10000", "--out",
                            "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("1 sample in 1 block, 1 process call,", result.stderr)

    def test_bench_divides_by_the_audio_it_processed(self):
        # One block of 4096 samples at 1000 Hz is 4.096 s of audio, whether --seconds asks for
        # 0.01 s or 4 s: both runs do the same work, so they must report a like share of a core.
        shares = []
        for seconds in ("0.01", "4"):
            result = run("bench", ONE, "--block", "4096", "--rate", "1000", "--seconds", seconds,
                         "--instances", "400")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("4.096 s of audio", result.stdout)
            patch = result.stdout.split("patch of", 1)[1]
            shares.append(min(float(line.split("%")[0].split()[-1])
                              for line in patch.splitlines() if "% of one core" in line))
        self.assertLess(max(shares) / max(min(shares), 1e-9), 50.0, shares)

    def test_bench_says_when_a_run_is_too_short(self):
        result = run("bench", ONE, "--seconds", "0.01", "--instances", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("too short", result.stdout)


def format_chunk(blob):
    """(size, format tag, extension size or None) of a WAV image's format chunk."""
    at = 12
    while at + 8 <= len(blob):
        tag, size = blob[at:at + 4], struct.unpack("<I", blob[at + 4:at + 8])[0]
        if tag == b"fmt ":
            body = blob[at + 8:at + 8 + size]
            extension = struct.unpack("<H", body[16:18])[0] if size >= 18 else None
            return size, struct.unpack("<H", body[:2])[0], extension
        at += 8 + size + (size & 1)
    return None


class MessageTests(OneLineErrorMixin, unittest.TestCase):
    def test_refusals_say_what_is_true(self):
        with tempfile.TemporaryDirectory() as folder:
            os.symlink("loop.so", os.path.join(folder, "loop.so"))
            cases = [
                (["info", "loop.so"], "loop.so: cannot read it ("),
                (["process", ONE, "--in", "control=loop.so", "--out", "o.wav"],
                 "loop.so: cannot read it ("),
                (["validate", "loop.so"], "loop.so: cannot read it ("),
                (["curve", ONE, "--csv", "/proc/qnhost.csv"], "/proc holds the system's own files"),
                (["process", ONE, "--seconds", "0.01", "--out", "/proc/self/comm"],
                 "/proc/self holds the system's own files"),
                (["Info", ONE], "did you mean info?"),
            ]
            for args, fragment in cases:
                with self.subTest(args=args):
                    result = run(*args, cwd=folder)
                    self.assert_one_line_error(result, fragment)
                    self.assertNotIn("no such file", result.stderr)
                    self.assertNotIn(tempfile.gettempdir() + "/qnhost", result.stderr)
            self.assertEqual(os.listdir(folder), ["loop.so"])

    def test_the_terminal_plot_labels_the_swept_range(self):
        for start, end, labels in (("-10", "10", ["-10", "0", "5", "10"]), ("2", "3", ["2", "3"]),
                                   ("-4", "-2", ["-4", "-2"])):
            with self.subTest(start=start, end=end):
                result = run("curve", ONE, "--from", start, "--to", end)
                self.assertEqual(result.returncode, 0, result.stderr)
                axis = result.stdout.rstrip("\n").splitlines()[-1].split()
                self.assertEqual(axis, labels)

    def test_written_wav_files_have_the_plain_float_format_chunk(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "o.wav")
            result = run("process", ONE, "--seconds", "0.01", "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            piped = run_binary("process", ONE, "--seconds", "0.01", "--out", "-")
            self.assertEqual(piped.returncode, 0, piped.stderr)
            with open(out, "rb") as wav:
                written = wav.read()
            for blob in (written, piped.stdout):
                self.assertEqual(format_chunk(blob), (18, 3, 0))
                rate, samples = parse_float_wav(blob)
                self.assertEqual((rate, len(samples)), (44100, 441))
            self.assertEqual(written, piped.stdout)
            if shutil.which("soxi"):
                check = subprocess.run(["soxi", out], capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stderr)
                self.assertNotIn("WARN", check.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:2])
