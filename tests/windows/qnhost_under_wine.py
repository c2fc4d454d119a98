"""qnhost.exe under Wine, as a Windows module author meets it: validate passes the three shaper
DLLs and fails each broken fixture DLL on its named check, info prints the pin table, and
curve and process write exactly what the native qnhost writes for the native plug-ins.

Usage: qnhost_under_wine.py TestClassName --emulator=wine --qnhost=qnhost.exe
                            --plugins=DIR --test-plugins=DIR --strip=STRIP --native-build=DIR
(--native-build: a native build folder with host/cli/qnhost and plugins/.)
"""
import concurrent.futures
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "support"), os.path.join(here, "..", "cli")]
from shaper_reference import NAMES, PINS  # noqa: E402
from validate_e2e import DEFAULT_CHECKS, POLICY_CHECKS, SHAPERS, results  # noqa: E402

OPTIONS = {}


def run(*args, timeout=300, **kwargs):
    """qnhost.exe with these arguments; stdout as bytes, stderr as text."""
    result = subprocess.run([OPTIONS["emulator"], OPTIONS["qnhost"], *args], capture_output=True,
                            timeout=timeout, stdin=subprocess.DEVNULL, **kwargs)
    result.stderr = result.stderr.decode("utf-8", "replace")
    return result


def dll(name):
    folder = OPTIONS["plugins"] if name in SHAPERS else OPTIONS["test-plugins"]
    return os.path.join(folder, name + ".dll")


def native():
    """The native qnhost and its plug-in folder."""
    build = OPTIONS.get("native-build", "")
    qnhost = os.path.join(build, "host", "cli", "qnhost")
    if not build or not os.access(qnhost, os.X_OK):
        raise AssertionError("no native qnhost in %r to compare with" % build)
    return qnhost, os.path.join(build, "plugins")


def wine_temporary_leftovers():
    """What validate's runs left in the Wine prefix's temporary folders (Wine takes them from
    its registry, not from the Linux environment)."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    found = set()
    for pattern in ("drive_c/users/*/Temp/qnhost-validate-*",
                    "drive_c/users/*/AppData/Local/Temp/qnhost-validate-*"):
        found |= set(glob.glob(os.path.join(prefix, pattern)))
    return found


def float_wav(samples, rate):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
            struct.pack("<I", len(data)) + data)


class ValidateTests(unittest.TestCase):
    def test_the_shapers_pass_every_default_check(self):
        result = run("validate", "--policy", "run-sleep", *[dll(name) for name in SHAPERS])
        stdout = result.stdout.decode()
        self.assertEqual(result.returncode, 0, stdout + result.stderr)
        found = results(stdout)
        for name in SHAPERS:
            for check in DEFAULT_CHECKS + POLICY_CHECKS:
                self.assertEqual(found[(name, check)][0], "passed", (name, check))
            # What the import table watch and the heap walk cannot see is said, not passed over.
            for check in ("process-realtime-safe", "event-realtime-safe", "close-releases",
                          "load-and-unload"):
                self.assertIn("cannot see", found[(name, check)][1])
        self.assertIn("%d passed, 0 failed" % (3 * len(DEFAULT_CHECKS + POLICY_CHECKS)), stdout)

    # (fixture, module label, check, outcome, fragments of the reason, extra arguments)
    CASES = [
        ("qn_broken_extra_export", "QN_BrokenExtraExport", "exports", "failed",
         ["fixtureBuildNumber"], []),
        ("qn_broken_null_make_module", "QN_BrokenNullMake", "make-module", "failed",
         [r"makeModule\(0, 1\) answers null"], []),
        ("qn_broken_allocates_in_process", "QN_BrokenAllocates", "process-realtime-safe",
         "failed", ["called .*malloc", r"\(qn_broken_allocates_in_process\.dll\)"], []),
        ("qn_broken_allocates_on_event", "QN_BrokenEventAlloc", "event-realtime-safe", "failed",
         ["called .*malloc", "allocateOnEvent"], []),
        # mingw's std::mutex, linked into the DLL, is atomic instructions once it exists: what
        # shows is what its first lock does through the import table.
        ("qn_broken_locks_in_process", "QN_BrokenLocks", "process-realtime-safe", "failed",
         ["called .*(CreateSemaphore|EnterCriticalSection|AcquireSRWLock|WaitForSingleObject)",
          r"mutex.*\(qn_broken_locks_in_process\.dll\)"], []),
        ("qn_broken_sleeps_in_process", "QN_BrokenSleeps", "process-realtime-safe", "failed",
         ["called .*(Sleep|WaitForSingleObject)", r"\(qn_broken_sleeps_in_process\.dll\)"], []),
        ("qn_broken_opens_file_in_process", "QN_BrokenOpensFile", "process-realtime-safe",
         "failed", ["called .*fopen", "openFileInProcess"], []),
        ("qn_broken_short_countdown", "QN_BrokenCountdown", "run-sleep-countdown", "failed",
         ["after 32 samples, expected after 64"], ["--policy", "run-sleep"]),
        ("qn_broken_crashes_on_status", "QN_BrokenCrash", "plug-states", "crashed",
         [r"exception 0xC0000005 \(access violation\) in a status event"], []),
        ("qn_broken_crashes_on_unknown_pin", "QN_BrokenUnknownPin", "strict-status-pins",
         "crashed", [r"exception 0xC0000005 \(access violation\) in a status event"],
         ["--strict"]),
        # Time enough to start a Wine process on a busy machine.
        ("qn_broken_hangs_on_close", "QN_BrokenHang", "close", "failed",
         ["timed out after 20 s in plugClose"], ["--timeout", "20"]),
        # What every call must leave as it found it, named with the call.
        ("qn_broken_leaves_float_mode", "QN_BrokenFloatMode", "process-run", "failed",
         [r"^the floating-point control changed across a call of process: flush-to-zero off -> "
          r"on, SSE rounding to nearest -> toward zero \(MXCSR 0x1f80 -> 0xff80\)"], []),
        ("qn_broken_writes_pin_variable", "QN_BrokenPinWrite", "process-run", "failed",
         [r"^the module wrote a pin variable in a call of process: pin 0 \"In\" held 0x[0-9a-f]+ "
          r"\(the host's block\) and now holds 0x[0-9a-f]+"], []),
        ("qn_broken_shares_filter_state", "QN_BrokenShares", "separate-instances", "failed",
         [r"^instances share state: .* at output \"Out\" sample \d+",
          r"\nruled out in the \d+ module calls of this check"], []),
        # An exception ends the process once it leaves a DLL: named, not reported as a crash.
        ("qn_broken_throws_from_process", "QN_BrokenThrows", "process-run", "failed",
         [r"^an exception of type std::out_of_range \(\"control too high\"\) left the module "
          r"through process; no exception may cross an entry",
          r"ended the process in std::terminate"], []),
        ("qn_broken_raises_msvc_exception", "QN_BrokenRaisesMsvc", "process-run", "failed",
         [r"^an exception of type std::out_of_range \(\"control too high\"\) left the module "
          r"through process; no exception may cross an entry", "of the Microsoft runtime"], []),
        # The C runtime's heap walked: blocks counted without their stacks; the constructor
        # named from the DLL's file.
        ("qn_broken_leaks_at_close", "QN_BrokenLeaks", "close-releases", "failed",
         [r"^plugClose left 1 heap block \(1024 bytes\) that the instance's calls allocated",
          r"allocated from: unknown"], []),
        # Hundreds of times the work, on any processor. Wine's thread clock ticks every 10 to
        # 16 ms, so the check takes seconds of processor time: time for a busy machine.
        ("qn_broken_slows_on_subnormals", "QN_BrokenSubnormals", "strict-denormal-cost",
         "failed", [r"^subnormal input costs \d{2,}\.\d\dx normal input"],
         ["--strict", "--timeout", "120"]),
        ("qn_broken_allocates_at_load", "QN_BrokenLoadAlloc", "load-and-unload", "failed",
         [r"^loading the library ran code of its own that allocated 1 heap block \(2048 bytes\)",
          r"\nstart-up code of the library's own:\nconstructors \(__CTOR_LIST__\): "
          r"_GLOBAL__sub_I_\w*buildTableAtLoad\w*\+0x0 \(qn_broken_allocates_at_load\.dll\)$"],
         []),
    ]

    # Faults written as an outside author writes them (tests/fixtures/broken), as qnhost.exe
    # names them: (fixture, module label, check, outcome, fragments, extra arguments).
    CAUSES = [
        ("qn_broken_exits_in_process", "QN_BrokenExits", "process-run", "failed",
         [r"^the module ended the process: it called exit \(exit status 1\) in process"], []),
        ("qn_broken_silence_gives_nan", "QN_BrokenSilenceNaN", "finite-output", "failed",
         [r"^output \"Out\" sample 0 is -?nan in block 0 \(runs of 256 samples\) with every "
          r"input at its default \(In 0 V\)"], []),
        # The DLL's calls of malloc (operator new's too) go through its import table, which
        # qnhost.exe points at a filling malloc.
        ("qn_broken_uninitialised_state", "QN_BrokenUninitialised", "repeatable-output",
         "failed",
         [r"^the output depends on memory the module reads before it writes it: two fresh "
          r"instances given the same calls and samples computed different outputs when the new "
          r"heap blocks of their calls held other bytes"], []),
        ("qn_broken_keeps_pin_addresses", "QN_BrokenKeepsPins", "moved-blocks", "failed",
         [r"it uses a block address from before the host changed it"], []),
        ("qn_broken_forgets_tail_step", "QN_BrokenTailStep", "run-splits", "failed",
         [r"^the output depends on how the host splits the stream into process calls"], []),
        ("qn_broken_large_stack_frame", "QN_BrokenLargeStack", "process-run", "crashed",
         [r"^exception 0xC00000FD \(stack overflow\) in process: a stack overflow: the call "
          r"used more than the 512 KiB of stack"], []),
        ("qn_broken_time_spikes", "QN_BrokenTimeSpikes", "process-time", "failed",
         [r"^the slowest call, a process call in block \d+ of 400, took \d+\.\d{3} ms of "
          r"processor time; a block of 512 samples at 48000 Hz lasts 10\.667 ms",
          r"calls took longer than their block"], []),
        ("qn_broken_keeps_file_open", "QN_BrokenKeepsFile", "close-releases", "failed",
         [r"4 instance lives left 4 more open files than before: \S+qn_broken_keeps_file_open"
          r"\.dll \(4 times\)"], []),
        ("qn_broken_changes_locale", "QN_BrokenChangesLocale", "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the C runtime's locale "
          r"\(setlocale\) \"C\" -> \"German_Germany\.1252\""], []),
        ("qn_broken_changes_environment", "QN_BrokenChangesEnvironment", "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the environment variable "
          r"QN_TABLE_FOLDER set to \"C:.tables\""], []),
        ("qn_broken_changes_signal", "QN_BrokenChangesSignal", "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the C runtime's handler "
          r"of SIGINT"], []),
        ("qn_broken_changes_folder", "QN_BrokenChangesFolder", "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the working folder "
          r"\"[^\"]+\" -> \"C:.\""], []),
        ("qn_broken_changes_stream", "QN_BrokenChangesStream", "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: standard output binary "
          r"-> text \(_setmode\)"], []),
        ("qn_broken_loads_library", "QN_BrokenLoadsLibrary", "process-realtime-safe", "failed",
         [r"called .*LoadLibraryA", r"\(qn_broken_loads_library\.dll\)"], []),
        # A DLL built by hand with the posix-threads runtime: winpthread's callback and the
        # exception reserve named as the runtime's, with how the SDK's build avoids each.
        ("qn_broken_static_runtime", "QN_BrokenStaticRuntime", "load-and-unload", "failed",
         [r"^loading the library ran start-up code of the C\+\+ runtime linked into it, which "
          r"allocated \d+ heap blocks \(\d+ bytes\), still held",
          r"\nthe start-up code of eh_alloc\.cc: the C\+\+ runtime's emergency reserve for "
          r"exceptions, .*framework/plugin/exception_storage\.cpp",
          r"\n__dyn_tls_pthread: winpthread's thread-local callback: .*needs no winpthread"], []),
        ("qn_broken_drifts_after_sleep", "QN_BrokenDrifts", "sleep-requests", "failed",
         [r"with output \"Out\" at (?P<held>[\d.e+-]+), and the 1\. run after it gave "
          r"(?!(?P=held)\b)[\d.e+-]+ at sample 0"], []),
        # Default texts are read without the locale, in qnhost.exe too.
        ("qn_broken_bad_pin_texts", "QN_BrokenPinTexts", "pin-texts", "failed",
         [r"\nthe default text \"zero\" of pin \"In\" is no number of volts\n",
          r"\nthe name \"In\" names pins #0 and #1 alike",
          r"\nthe default text \"1e40\" of floatValue pin \"Resonance\" is no such value",
          r"\nthe default text \"LP\" of int32Value pin \"Mode\" is no such value"], []),
        ("qn_broken_forgets_base_open", "QN_BrokenBaseOpen", "open", "failed",
         [r"a module built on QNModule_base calls the base open\(\) first"], []),
        ("qn_broken_sizes_buffer_at_open", "QN_BrokenBufferAtOpen", "rate-and-block-changes",
         "failed",
         [r"^after plugSetSampleRate\(96000\) and plugSetBlockSize\(4096\) on an open instance "
          r"that had processed at 48000 Hz in blocks of 256: a run of 4096 at 0 left sample 256 "
          r"of output \"Out\""], []),
    ]

    def test_each_cause_is_named(self):
        def validate(case):
            target, _, check, _, _, extra = case
            return run("validate", dll(target), "--only", "^%s$" % check, *extra)

        before = wine_temporary_leftovers()
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            outcomes = list(pool.map(validate, self.CAUSES))
        # Whatever the children did (crashed, held their copies open), nothing is left.
        self.assertEqual(wine_temporary_leftovers() - before, set())
        for (target, label, check, outcome, fragments, _), result in zip(self.CAUSES, outcomes):
            with self.subTest(fixture=target):
                stdout = result.stdout.decode()
                self.assertEqual(result.returncode, 1, stdout + result.stderr)
                got, detail = results(stdout)[(label, check)]
                self.assertEqual(got, outcome, detail)
                for fragment in fragments:
                    self.assertRegex(detail, fragment)

    def test_twins_without_the_fault_pass(self):
        twins = ["qn_twin_" + name for name in ("silence_gives_nan", "uninitialised_state",
                                                "keeps_pin_addresses", "forgets_tail_step",
                                                "keeps_file_open", "loads_library",
                                                "bad_pin_texts", "placeholder_texts",
                                                "sizes_buffer_at_open")]
        result = run("validate", *[dll(name) for name in twins])
        stdout = result.stdout.decode()
        failing = {key: detail for key, (got, detail) in results(stdout).items()
                   if got in ("failed", "crashed")}
        self.assertEqual(failing, {})
        self.assertEqual(result.returncode, 0, stdout + result.stderr)

    def test_each_broken_fixture_fails_its_check(self):
        # One check each (every check is a Wine process of its own), two at a time.
        def validate(case):
            target, _, check, _, _, extra = case
            return run("validate", dll(target), "--only", "^%s$" % check, *extra)

        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            outcomes = list(pool.map(validate, self.CASES))
        for (target, label, check, outcome, fragments, _), result in zip(self.CASES, outcomes):
            with self.subTest(fixture=target):
                stdout = result.stdout.decode()
                self.assertEqual(result.returncode, 1, stdout + result.stderr)
                got, detail = results(stdout)[(label, check)]
                self.assertEqual(got, outcome, detail)
                for fragment in fragments:
                    self.assertRegex(detail, fragment)

    def test_a_dll_without_its_symbol_table_is_judged_without_naming(self):
        # Stripped, nothing tells the toolchain's start-up from the library's: the block the
        # toolchain keeps at load is not blamed on a correct DLL, a larger one still is.
        with tempfile.TemporaryDirectory() as folder:
            copies = []
            for name in ("DK_1BPShaper", "qn_broken_allocates_at_load"):
                copies.append(os.path.join(folder, name + ".dll"))
                subprocess.run([OPTIONS["strip"], "-o", copies[-1], dll(name)], check=True)
            result = run("validate", *copies, "--only", "^load-and-unload$")
        found = results(result.stdout.decode())
        outcome, detail = found[("DK_1BPShaper", "load-and-unload")]
        self.assertEqual(outcome, "passed", detail)
        self.assertIn("which only a COFF symbol table (this DLL has none) tells", detail)
        outcome, detail = found[("QN_BrokenLoadAlloc", "load-and-unload")]
        self.assertEqual(outcome, "failed", detail)
        self.assertRegex(detail, r"^loading the library ran code of its own that allocated 1 "
                                 r"heap block \(2048 bytes\)")
        self.assertNotIn("start-up code of the library's own", detail)

    def test_a_reproduce_line_runs_as_printed_from_the_linux_shell(self):
        result = run("validate", dll("qn_broken_allocates_in_process"), "--only",
                     "^process-realtime-safe$", "--seed", "7")
        stdout = result.stdout.decode()
        lines = [line.strip()[len("reproduce: "):] for line in stdout.splitlines()
                 if line.strip().startswith("reproduce: ")]
        self.assertEqual(len(lines), 1, stdout)
        # wine, then Linux paths: qnhost.exe's own and the DLL's.
        self.assertRegex(lines[0], r"^wine /\S+/qnhost\.exe validate "
                         r"/\S+/qn_broken_allocates_in_process\.dll "
                         r"--only '\^process-realtime-safe\$' --seed 7$")
        with tempfile.TemporaryDirectory() as elsewhere:
            again = subprocess.run(["bash", "-c", lines[0]], capture_output=True, timeout=300,
                                   stdin=subprocess.DEVNULL, cwd=elsewhere)
        self.assertEqual(again.returncode, 1, again.stderr)
        self.assertEqual(results(again.stdout.decode()), results(stdout))

    def test_a_library_without_the_entry_points_fails_to_load(self):
        result = run("validate", dll("qn_broken_describe_only"))
        stdout = result.stdout.decode()
        self.assertEqual(result.returncode, 1, stdout + result.stderr)
        got, detail = results(stdout)[("qn_broken_describe_only.dll", "load")]
        self.assertEqual(got, "failed")
        self.assertIn("does not export makeModule", detail)


class InfoTests(unittest.TestCase):
    def test_texts_file_and_pin_table(self):
        result = run("info", dll("DK_2BPShaper"))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().split("\n")
        self.assertNotIn("\r", result.stdout.decode(), "text mode on standard output")
        self.assertIn("  name        " + NAMES["DK_2BPShaper"], lines)
        self.assertIn('  file        PE32 x86, internal name "Module.dll"', lines)
        self.assertIn("  exports     getModuleProperties, makeModule", lines)
        rows = re.findall(r'(?m)^    (\d+) +"([^"]*)" +(\w+) +(\w+) +(?:"([^"]*)"|-)$',
                          result.stdout.decode())
        expected = [(str(i), pin, direction, "sampleStream", default or "")
                    for i, (pin, direction, default) in enumerate(PINS["DK_2BPShaper"])]
        self.assertEqual(rows, expected)


    def test_the_native_qnhost_reads_a_dll_from_its_file(self):
        qnhost, _ = native()
        result = subprocess.run([qnhost, "info", dll("DK_1BPShaper")], capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout
        self.assertRegex(out, r'(?m)^  file +PE32 x86, internal name "Module\.dll"$')
        self.assertRegex(out, r"(?m)^  exports +getModuleProperties, makeModule$")
        self.assertRegex(out, r"(?m)^  imports +.*KERNEL32\.dll \(\d+ functions\)")
        self.assertRegex(out, r"(?m)^  not loaded +this qnhost loads ELF .* libraries only; its "
                              r"texts and pins need a qnhost built for PE32 x86$")


class GuardTests(unittest.TestCase):
    """An exception that leaves a DLL ends process as a crash does: one line, exit status 2."""

    def test_an_exception_leaving_a_dll_ends_process_in_one_line(self):
        cases = [("qn_broken_throws_from_process",
                  r"an abort, as std::terminate ends a C\+\+ exception the module did not catch"),
                 ("qn_broken_raises_msvc_exception",
                  r"a C\+\+ exception of the Microsoft runtime that nothing handled")]
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "hot.wav"), "wb") as out:
                out.write(float_wav([0.95] * 4000, 8000))  # 9.5 volts: above the fixtures' 0.9
            for fixture, crash in cases:
                with self.subTest(fixture=fixture):
                    result = run("process", dll(fixture), "--in", "In=hot.wav", "--out",
                                 "out.wav", cwd=folder)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    last = result.stderr.strip().splitlines()[-1]
                    self.assertRegex(last, r"^qnhost: the plug-in crashed \(%s\) in process$"
                                     % crash)
                    # The output being written is removed, though it was open at the crash.
                    self.assertEqual(os.listdir(folder), ["hot.wav"])


class ModuleTests(unittest.TestCase):
    """A module that prints through every channel a DLL has (printf, std::cout, msvcrt's
    descriptor 1, the standard handle), switches the C runtime to a German locale in open, and
    throws or calls exit() on demand (qn_test_chatty): qnhost.exe's data stays its own, its
    numbers keep their point, and a fault ends in one line with nothing left behind."""

    def test_prints_and_a_german_locale_stay_out_of_the_data(self):
        qnhost, _ = native()
        linux_module = os.path.join(OPTIONS["native-build"], "test-plugins", "qn_test_chatty.so")
        for arguments in (["curve", "--points", "21", "--from", "0", "--to", "4", "--csv", "-"],
                          ["process", "--in", "In=1", "--seconds", "0.01", "--out", "-"]):
            with self.subTest(command=arguments[0]):
                windows = run(arguments[0], dll("qn_test_chatty"), *arguments[1:])
                self.assertEqual(windows.returncode, 0, windows.stderr)
                for stage in ("loaded", "open", "process", "unloaded"):
                    for channel in ("printf", "cout", "fd 1", "handle"):
                        self.assertIn("chatty %s: %s" % (channel, stage), windows.stderr)
                self.assertIn("chatty: a number in this locale: 1,50", windows.stderr)
                linux = subprocess.run([qnhost, arguments[0], linux_module, *arguments[1:]],
                                       capture_output=True)
                self.assertEqual(linux.returncode, 0, linux.stderr)
                self.assertEqual(windows.stdout, linux.stdout)

    def test_a_stopped_exception_or_exit_ends_in_one_line(self):
        stopped = ", which its framework caught at the C boundary: the call did not finish its work"
        cases = [("1001", 'the plug-in threw an exception of type std::out_of_range ("fault 1001 '
                          'asked for it") in a process call' + stopped),
                 ("1003", "the plug-in ended the process with exit() in process")]
        for fault, message in cases:
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as folder:
                result = run("process", dll("qn_test_chatty"), "--in", "Fault=" + fault,
                             "--seconds", "0.01", "--out", "out.wav", cwd=folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.strip().splitlines()[-1], "qnhost: " + message)
                self.assertEqual(os.listdir(folder), [])

    def test_a_wav_cut_short_is_used_as_far_as_it_goes(self):
        with tempfile.TemporaryDirectory() as folder:
            image = float_wav([0.25] * 1000, 8000)
            header = image[:40] + struct.pack("<I", 400000)  # the data chunk promises 100000
            with open(os.path.join(folder, "short.wav"), "wb") as out:
                out.write(header + image[44:])
            result = run("process", dll("qn_test_doubler"), "--in", "In=short.wav", "--out",
                         "-", cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("short.wav: its header promised 100000 samples, but its data ended "
                          "after 1000", result.stderr)
            self.assertEqual(result.stdout[:4], b"RIFF")
            self.assertEqual(struct.unpack("<I", result.stdout[-4004:-4000])[0], 4000)
            self.assertEqual(set(struct.unpack("<1000f", result.stdout[-4000:])), {0.5})


class SameOutputTests(unittest.TestCase):
    """The DLLs through qnhost.exe write byte for byte what the native plug-ins through the
    native qnhost write: the curve arithmetic, the number formatting, the WAV files."""

    def test_curve_csv_on_standard_output(self):
        qnhost, plugins = native()
        for name, arguments in [("DK_1BPShaper", ["--shape", "fold"]),
                                ("DK_2BPShaper", ["--corner", "6.6=-2.5", "--points", "1001"]),
                                ("DK_3BPShaper", ["--sweep", "5", "--corner", "control=2.5"])]:
            with self.subTest(plugin=name):
                windows = run("curve", dll(name), *arguments, "--csv", "-")
                self.assertEqual(windows.returncode, 0, windows.stderr)
                linux = subprocess.run([qnhost, "curve", os.path.join(plugins, name + ".so"),
                                        *arguments, "--csv", "-"], capture_output=True)
                self.assertEqual(linux.returncode, 0, linux.stderr)
                self.assertTrue(windows.stdout.startswith(b"control_volts,output_volts\n"))
                self.assertEqual(windows.stdout, linux.stdout)

    def test_process_a_generated_wav(self):
        qnhost, plugins = native()
        rate = 8000
        # A ramp over the whole control range and beyond, and a corner that moves.
        control = [-0.05 + 1.1 * i / 3999 for i in range(4000)]
        corner = [0.5 + 0.4 * ((i // 37) % 2) for i in range(4000)]
        with tempfile.TemporaryDirectory() as folder:
            for name, samples in (("control.wav", control), ("corner.wav", corner)):
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(float_wav(samples, rate))
            arguments = ["--in", "control=control.wav:10:0", "--in", "5.0=corner.wav",
                         "--block", "300"]
            windows = run("process", dll("DK_3BPShaper"), *arguments, "--out", "windows.wav",
                          cwd=folder)
            self.assertEqual(windows.returncode, 0, windows.stderr)
            piped = run("process", dll("DK_3BPShaper"), *arguments, "--out", "-", cwd=folder)
            self.assertEqual(piped.returncode, 0, piped.stderr)
            linux = subprocess.run([qnhost, "process", os.path.join(plugins, "DK_3BPShaper.so"),
                                    *arguments, "--out", "linux.wav"], capture_output=True,
                                   cwd=folder)
            self.assertEqual(linux.returncode, 0, linux.stderr)
            with open(os.path.join(folder, "windows.wav"), "rb") as written:
                from_windows = written.read()
            with open(os.path.join(folder, "linux.wav"), "rb") as written:
                from_linux = written.read()
            self.assertEqual(sorted(os.listdir(folder)),
                             ["control.wav", "corner.wav", "linux.wav", "windows.wav"])
        self.assertEqual(len(from_linux), len(from_windows))
        self.assertGreater(len(from_linux), 4 * 4000)
        self.assertEqual(from_windows, from_linux)
        self.assertEqual(piped.stdout, from_linux)


def main():
    test_class = sys.argv[1]
    for argument in sys.argv[2:]:
        key, _, value = argument.lstrip("-").partition("=")
        OPTIONS[key] = value
    suite = unittest.defaultTestLoader.loadTestsFromName(test_class, sys.modules[__name__])
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    # Nothing here may be left out: a skipped test fails the group.
    sys.exit(0 if outcome.wasSuccessful() and not outcome.skipped else 1)


if __name__ == "__main__":
    main()
