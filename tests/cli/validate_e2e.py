"""End-to-end tests of `qnhost validate`: the shapers and a correct module pass both levels,
each broken fixture fails on the check named after its fault, and the reports (lines, JSON,
JUnit XML, reproduction commands) say what happened in a form their readers accept.

Usage: validate_e2e.py TestClassName --qnhost=PATH --monitor=interposition|rtsan
                       --plugin=TARGET=PATH ...
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

OPTIONS = {}
PLUGINS = {}

SHAPERS = ["DK_1BPShaper", "DK_2BPShaper", "DK_3BPShaper"]
DEFAULT_CHECKS = ["exports", "module-properties", "make-module", "plug-record",
                  "pin-descriptions", "pin-texts", "open", "process-run", "process-in-place",
                  "moved-blocks", "finite-output", "rate-and-block-changes", "process-reads-run",
                  "run-splits", "process-realtime-safe", "event-realtime-safe", "process-time",
                  "plug-states", "sleep-requests", "close", "cycles", "separate-state",
                  "repeatable-output", "separate-instances", "close-releases", "load-and-unload",
                  "random-sequence"]
# Run only for modules that opt into the run/sleep policy (--policy run-sleep).
POLICY_CHECKS = ["run-sleep-states", "run-sleep-countdown"]
STRICT_CHECKS = ["strict-random-sequence", "strict-status-pins", "strict-open-twice",
                 "strict-process-before-open", "strict-block-sizes", "strict-sample-rates",
                 "strict-special-values", "strict-denormal-cost"]
LINE = re.compile(r"^(\S+) +(\S+) +(passed|failed|crashed|skipped)(?:: (.*))?$")


def run(*args, timeout=300, **kwargs):
    return subprocess.run([OPTIONS["qnhost"], *args], capture_output=True, text=True,
                          timeout=timeout, **kwargs)


def rtsan():
    return OPTIONS["monitor"] == "rtsan"


def results(stdout):
    """{(module, check): (outcome, detail with its continuation lines)} of a text report."""
    found = {}
    key = None
    for line in stdout.splitlines():
        match = LINE.match(line)
        if match:
            key = (match.group(1), match.group(2))
            found[key] = [match.group(3), match.group(4) or ""]
        elif line.startswith("    ") and key is not None:
            found[key][1] += "\n" + line.strip()
    return {key: tuple(value) for key, value in found.items()}


# The shapers compute subnormal input to the bit, as their curves define it, so they cannot
# flush it: what it costs them is the processor's to decide, and no test may pass or fail on
# that. The check's verdicts are tested on fixtures that flush, or that slow down on subnormal
# input by their own design.
SHAPER_SUBNORMAL_COST = ("strict-denormal-cost=the shapers compute subnormal input to the bit; "
                         "its cost depends on the processor")


class ConformingTests(unittest.TestCase):
    """What conforms passes: the default level is what the boundary promises, and the strict
    level is what the shapers and the doubler are built to survive."""

    def assert_all_pass(self, result, names, checks, skipped=()):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        found = results(result.stdout)
        self.assertEqual(sorted(found), sorted((n, c) for n in names for c in checks))
        for (name, check), (outcome, detail) in found.items():
            expected = "skipped" if (name, check) in skipped else "passed"
            self.assertEqual(outcome, expected, "%s %s: %s" % (name, check, detail))
        passed = len(names) * len(checks) - len(skipped)
        self.assertEqual(result.stdout.splitlines()[-1], "%d passed, 0 failed" % passed)

    def test_default_and_strict_levels(self):
        # The shapers follow the run/sleep policy and are checked for it too.
        paths = [PLUGINS[name] for name in SHAPERS]
        policy = ["--policy", "run-sleep"]
        checks = DEFAULT_CHECKS + POLICY_CHECKS
        self.assert_all_pass(run("validate", *policy, *paths), SHAPERS, checks)
        strict = run("validate", "--strict", *policy, "--skip", SHAPER_SUBNORMAL_COST, *paths)
        self.assert_all_pass(strict, SHAPERS, checks + STRICT_CHECKS,
                             {(name, "strict-denormal-cost") for name in SHAPERS})

    def test_modules_with_rules_of_their_own(self):
        # A module that keeps state (the smoother: in place and outside-the-run reads are
        # judged on fresh instances), announces by its own rule and never sleeps, or streams
        # while it decays and sleeps long after a block (the decay), makes a gate from scheduled
        # calls and value pins (the gate), or has several outputs and value pins of every width
        # (the splitter, whose outputs may each share the input's block): no policy, no failure.
        # The deep scale computes in double-precision subnormals but for its flush, and passes
        # the subnormal cost check on any processor. The event reserve queues events until the
        # host refuses one, and heeds the refusal.
        modules = {"qn_test_doubler": "QN_TestDoubler", "qn_test_smoother": "QN_TestSmoother",
                   "qn_test_decay": "QN_TestDecay", "qn_test_gate": "QN_TestGate",
                   "qn_test_splitter": "QN_TestSplitter", "qn_test_deep_scale": "QN_TestDeepScale",
                   "qn_test_event_reserve": "QN_TestEventReserve"}
        skipped = {(name, "sleep-requests")
                   for name in ["QN_TestDoubler", "QN_TestSmoother", "QN_TestGate",
                                "QN_TestSplitter", "QN_TestDeepScale", "QN_TestEventReserve"]}
        skipped |= {("QN_TestDoubler", "plug-states"), ("QN_TestSplitter", "plug-states"),
                    ("QN_TestDeepScale", "plug-states"), ("QN_TestEventReserve", "plug-states"),
                    ("QN_TestGate", "process-in-place")}
        paths = [PLUGINS[target] for target in modules]
        strict_skipped = skipped | {("QN_TestGate", "strict-denormal-cost")}  # no stream input
        names = list(modules.values())
        self.assert_all_pass(run("validate", *paths), names, DEFAULT_CHECKS, skipped)
        strict = run("validate", "--strict", *paths)
        self.assert_all_pass(strict, names, DEFAULT_CHECKS + STRICT_CHECKS, strict_skipped)
        found = results(strict.stdout)
        self.assertIn("no sample-stream input", found[("QN_TestGate", "process-in-place")][1])
        self.assertIn("did not ask to sleep", found[("QN_TestSmoother", "sleep-requests")][1])

    def test_policy_checks_judge_only_what_opts_in(self):
        # The decay's own rule is no run/sleep policy: told it follows one, it fails both
        # checks, each naming what the policy asks.
        result = run("validate", PLUGINS["qn_test_decay"], "--policy", "run-sleep", "--only",
                     "^run-sleep")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        found = results(result.stdout)
        outcome, detail = found[("QN_TestDecay", "run-sleep-states")]
        self.assertEqual(outcome, "failed")
        self.assertIn("expected 0 (the strongest input state)", detail)
        outcome, detail = found[("QN_TestDecay", "run-sleep-countdown")]
        self.assertEqual(outcome, "failed")
        self.assertIn("the first run that completes one block", detail)

    def test_reading_an_input_after_writing_an_output_is_a_risk_until_strict(self):
        # The boundary promises no separate blocks: at the default level a note names the
        # risk; a host that shares blocks needs the strict level's verdict.
        target, label = PLUGINS["qn_test_two_pass"], "QN_TestTwoPass"
        default = run("validate", "--only", "^process-in-place$", target)
        self.assertEqual(default.returncode, 0, default.stdout)
        outcome, detail = results(default.stdout)[(label, "process-in-place")]
        self.assertEqual(outcome, "passed")
        self.assertRegex(detail, r"^a risk, failed only with --strict: output \"Out\" sharing "
                                 r"the block of input \"In\" \(in place\) differs from a fresh "
                                 r"instance with blocks of their own in the run of 256 samples "
                                 r"at 0, sample \d+: [\d.e+-]+ instead of [\d.e+-]+")
        strict = run("validate", "--strict", "--only", "^process-in-place$", target)
        self.assertEqual(strict.returncode, 1, strict.stdout)
        outcome, detail = results(strict.stdout)[(label, "process-in-place")]
        self.assertEqual(outcome, "failed")
        self.assertIn("a host that shares an output's block with an input needs", detail)
        self.assertIn("--only '^process-in-place$' --seed 1 --strict", strict.stdout)

    def test_in_process(self):
        paths = [PLUGINS[name] for name in SHAPERS]
        self.assert_all_pass(run("validate", "--in-process", *paths), SHAPERS, DEFAULT_CHECKS)

    def test_a_module_with_memory_of_its_own(self):
        # Its instances keep their memory apart, so separate-instances passes; process-in-place
        # compares two runs of one instance, which memory makes differ, and is left out here.
        result = run("validate", PLUGINS["qn_test_smoother"])
        found = results(result.stdout)
        for check in DEFAULT_CHECKS:
            if check != "process-in-place":
                self.assertIn(found[("QN_TestSmoother", check)][0], ("passed", "skipped"),
                              "%s: %s" % (check, found[("QN_TestSmoother", check)][1]))
        self.assertEqual(found[("QN_TestSmoother", "separate-instances")], ("passed", ""))


class FixtureTests(unittest.TestCase):
    """Every broken fixture fails on the check named after its fault; the real-time ones name
    the function called and the plug-in's own function that called it."""

    # (target, module label, options, check, outcome, fragments of the reason, with rtsan)
    CASES = [
        ("qn_broken_locks_in_process", "QN_BrokenLocks", [], "process-realtime-safe",
         "failed", ["pthread_mutex_lock", "takeLockInProcess"], None),
        ("qn_broken_sleeps_in_process", "QN_BrokenSleeps", [], "process-realtime-safe",
         "failed", ["nanosleep", "sleepInProcess"], None),
        ("qn_broken_opens_file_in_process", "QN_BrokenOpensFile", [], "process-realtime-safe",
         "failed", ["fopen", "openFileInProcess"], None),
        ("qn_broken_allocates_in_process", "QN_BrokenAllocates", [], "process-realtime-safe",
         "failed", ["malloc", "qn_broken_allocates_in_process"], ["malloc|free"]),
        ("qn_broken_allocates_on_event", "QN_BrokenEventAlloc", [],
         "event-realtime-safe", "failed", ["malloc", "allocateOnEvent"], ["malloc|free",
                                                                        "allocateOnEvent"]),
        ("qn_broken_crashes_on_unknown_pin", "QN_BrokenUnknownPin", ["--strict"],
         "strict-status-pins",
         "crashed", ["signal 11|SEGV", "a status event"], None),
        ("qn_broken_extra_export", "QN_BrokenExtraExport", [], "exports", "failed",
         ["fixtureBuildNumber"], None),
        ("qn_broken_short_countdown", "QN_BrokenCountdown", ["--policy", "run-sleep"],
         "run-sleep-countdown", "failed", ["after 32 samples, expected after 64"], None),
        ("qn_broken_reads_before_run", "QN_BrokenReadsBefore", [], "process-reads-run", "failed",
         ['input "In" was read 1 sample before its run \\(first seen in the run of 128 samples '
          'at 64'], None),
        ("qn_broken_allocates_in_scheduled_call", "QN_BrokenCallAlloc", [], "event-realtime-safe",
         "failed", ["a scheduled call", "malloc", "allocateInScheduledCall"],
         ["malloc|free", "allocateInScheduledCall"]),
        # Hundreds of times the work for a subnormal sample, on any processor.
        ("qn_broken_slows_on_subnormals", "QN_BrokenSubnormals", ["--strict"],
         "strict-denormal-cost", "failed",
         [r"^subnormal input costs \d{2,}\.\d\dx normal input \(worst: .*subnormal; "
          r"[\d.]+ ns per sample against [\d.]+; limit 10x\)"], None),
    ]

    def test_each_fixture_fails_its_check(self):
        for target, label, options, check, outcome, fragments, rtsan_fragments in self.CASES:
            with self.subTest(fixture=target):
                strict = "--strict" in options
                result = run("validate", *options, PLUGINS[target])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                found = results(result.stdout)
                got, detail = found[(label, check)]
                self.assertEqual(got, outcome, detail)
                if rtsan() and check.endswith("realtime-safe"):
                    self.assertIn("found by RealtimeSanitizer", detail)
                    for fragment in rtsan_fragments or fragments:
                        self.assertRegex(detail, fragment)
                else:
                    for fragment in fragments:
                        self.assertRegex(detail, fragment)
                failing = sorted(c for (_, c), (o, _) in found.items()
                                 if o in ("failed", "crashed"))
                # The fault shows on its own check; the strict one also in the random storm, and
                # reads outside the run also as output that follows how runs are split.
                allowed = {check, "strict-random-sequence"}
                if check == "process-reads-run":
                    allowed.add("run-splits")
                self.assertIn(check, failing)
                self.assertLessEqual(set(failing), allowed, result.stdout)
                if strict:
                    # A fault of the strict level passes the default one.
                    default = run("validate", PLUGINS[target])
                    self.assertEqual(default.returncode, 0, default.stdout)

    def test_value_inputs_are_driven_through_their_range(self):
        # The divider's int32Value pin defaults to 16; only a host that writes 0 (or the
        # smallest value, under -1) brings it down, in the process and the random checks.
        result = run("validate", PLUGINS["qn_broken_divides_by_value"], "--only",
                     "^(process-run|finite-output|random-sequence)$")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        found = results(result.stdout)
        for check in ["finite-output", "random-sequence"]:
            outcome, detail = found[("QN_BrokenDivides", check)]
            self.assertEqual(outcome, "crashed", detail)
            self.assertRegex(detail, r"signal 8|division by zero|UndefinedBehaviorSanitizer: undefined-behavior .*divides_by_value")
            self.assertIn("in process", detail)

    def test_a_module_that_floods_the_event_queue(self):
        result = run("validate", PLUGINS["qn_broken_floods_event_queue"], "--only",
                     "^process-realtime-safe$")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        outcome, detail = results(result.stdout)[("QN_BrokenFloodsEvents", "process-realtime-safe")]
        self.assertEqual(outcome, "failed")
        self.assertRegex(detail, "^the module queued more than 1024 events \\(hostAddEvent\\) "
                         "without their time coming, in a process call")

    # A fault of what every call must leave as it found it fails whichever checks made such a
    # call, each naming the cause (never only the symptom a check compared); the fault of a
    # library's instances sharing state fails separate-instances. (target, module label, checks
    # that must fail, fragments every failure must hold)
    CAUSES = [
        ("qn_broken_leaves_float_mode", "QN_BrokenFloatMode", ["process-run", "process-in-place"],
         [r"^the floating-point control changed across a call of process: flush-to-zero off -> "
          r"on, SSE rounding to nearest -> toward zero \(MXCSR 0x[0-9a-f]{4} -> 0x[0-9a-f]{4}\)"]),
        ("qn_broken_writes_pin_variable", "QN_BrokenPinWrite", ["process-run", "process-in-place"],
         [r"^the module wrote a pin variable in a call of process: pin 0 \"In\" held 0x[0-9a-f]+ "
          r"\(the host's block\) and now holds 0x[0-9a-f]+; pin variables belong to the host"]),
        ("qn_broken_throws_from_process", "QN_BrokenThrows", ["process-run", "random-sequence"],
         [r"^an exception of type std::out_of_range \(\"control too high\"\) left the module "
          r"through process; no exception may cross an entry"]),
        ("qn_broken_leaks_at_close", "QN_BrokenLeaks", ["close-releases"],
         [r"^plugClose left 1 heap block \(1024 bytes\) that the instance's calls allocated",
          r"\n1024 bytes allocated from:\n#0 fixture::Module<.*>::open\(\)\+0x[0-9a-f]+ "
          r"\(qn_broken_leaks_at_close\.so\)"]),
        ("qn_broken_allocates_at_load", "QN_BrokenLoadAlloc", ["load-and-unload"],
         [r"^loading the library ran code of its own that allocated 1 heap block \(2048 bytes\)",
          r"\n2048 bytes allocated from:\n#0 buildTableAtLoad\(\)\+0x[0-9a-f]+ "
          r"\(qn_broken_allocates_at_load\.so\)\n#1 _GLOBAL__sub_I_allocates_at_load\.cpp"]),
        ("qn_broken_shares_filter_state", "QN_BrokenShares", ["separate-instances"],
         [r"instances share state|differs at sample", r"\nruled out in the \d+ module calls of "
          r"this check: a changed floating-point control"]),
    ]

    def test_each_cause_is_named(self):
        for target, label, must_fail, fragments in self.CAUSES:
            if rtsan() and target in ("qn_broken_leaks_at_close", "qn_broken_allocates_at_load"):
                continue  # RealtimeSanitizer owns the heap there: close-releases is blind
            with self.subTest(fixture=target):
                result = run("validate", PLUGINS[target])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                found = results(result.stdout)
                failing = {c: d for (_, c), (o, d) in found.items() if o != "passed" and
                           o != "skipped"}
                self.assertLessEqual(set(must_fail), set(failing), result.stdout)
                for check, detail in failing.items():
                    for fragment in fragments:
                        self.assertRegex(detail, fragment, check)
        shares = results(run("validate", PLUGINS["qn_broken_shares_filter_state"],
                             "--only", "^separate-instances$").stdout)
        self.assertRegex(shares[("QN_BrokenShares", "separate-instances")][1],
                         r"^instances share state: .* gave [-\d.e]+ instead of [-\d.e]+ at "
                         r"output \"Out\" sample \d+ of block \d+")

    def test_a_crash_on_every_status_event(self):
        result = run("validate", PLUGINS["qn_broken_crashes_on_status"], "--only", "plug-states")
        self.assertEqual(result.returncode, 1)
        outcome, detail = results(result.stdout)[("QN_BrokenCrash", "plug-states")]
        self.assertEqual(outcome, "crashed")
        # A signal, or a sanitizer's report of one.
        self.assertRegex(detail, r"^(signal 11 \(Segmentation fault\)|exit status \d+) in a "
                                 r"status event")
        self.assertRegex(detail, r"signal 11|SEGV")
        if detail.startswith("signal 11"):
            # No sanitizer took the crash: qnhost's own handler names the module's frames, the
            # faulting function first.
            self.assertRegex(detail, r"\nthe crashing thread's stack:\n#0 fixture::Module<.*>::"
                                     r"onPlugStateChange\(QNPin&\)\+0x[0-9a-f]+ "
                                     r"\(qn_broken_crashes_on_status\.so\)\n#1 QNPin::setStatus")

    def test_a_hang_ends_its_plugins_run_with_one_line(self):
        # Time enough for every check of the doubler on a busy machine, in any preset.
        result = run("validate", "--timeout", "10", PLUGINS["qn_broken_hangs_on_close"],
                     PLUGINS["qn_test_doubler"])
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = [line for line in result.stdout.splitlines() if line.startswith("QN_BrokenHang")]
        # The first check that closes an instance hangs; no other check of it runs.
        self.assertEqual(lines[-1], "QN_BrokenHang        make-module                failed: "
                         "timed out after 10 s in plugClose; %d more checks of QN_BrokenHang "
                         "were not run" % (len(DEFAULT_CHECKS) - 3))
        self.assertEqual([line.split()[2] for line in lines[:-1]], ["passed", "passed"])
        self.assertEqual(sum("timed out" in line for line in result.stdout.splitlines()), 1)
        # The module named beside it is checked in full.
        doubler = [key for key in results(result.stdout) if key[0] == "QN_TestDoubler"]
        self.assertEqual(len(doubler), len(DEFAULT_CHECKS))

    def test_files_that_are_no_plugins_are_failed_entries(self):
        with tempfile.TemporaryDirectory() as folder:
            notes = os.path.join(folder, "notes.so")
            with open(notes, "w") as text:
                text.write("not a library\n")
            result = run("validate", PLUGINS["qn_broken_describe_only"], notes,
                         PLUGINS["qn_test_doubler"], "--only", "^exports$")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, "")
        found = results(result.stdout)
        outcome, detail = found[("qn_broken_describe_only.so", "load")]
        self.assertEqual(outcome, "failed")
        self.assertIn("is not a plug-in: it does not export makeModule", detail)
        outcome, detail = found[("notes.so", "load")]
        self.assertEqual(outcome, "failed")
        self.assertIn("cannot load", detail)
        self.assertEqual(found[("QN_TestDoubler", "exports")], ("passed", ""))
        self.assertEqual(result.stdout.splitlines()[-1], "1 passed, 2 failed")

    def test_a_module_makeModule_refuses_is_reported_as_such(self):
        result = run("validate", PLUGINS["qn_broken_null_make_module"])
        self.assertEqual(result.returncode, 1)
        found = results(result.stdout)
        self.assertNotIn("no output pin", result.stdout)
        for check in ["make-module", "plug-record", "process-run", "plug-states", "cycles"]:
            outcome, detail = found[("QN_BrokenNullMake", check)]
            self.assertEqual(outcome, "failed", check)
            self.assertIn("makeModule(0, 1) answers null", detail, check)

    def test_in_process_has_no_protection(self):
        # Without a child process the crash takes qnhost down before its closing line: proof
        # that the check ran right here.
        result = run("validate", "--in-process", "--only", "^plug-states$",
                     PLUGINS["qn_broken_crashes_on_status"])
        self.assertNotEqual(result.returncode, 0)
        self.assertNotIn("passed, ", result.stdout)
        # Killed by the signal, or by a sanitizer that reported it.
        self.assertTrue(result.returncode == -11 or "SEGV" in result.stderr, result.stderr)
        if not rtsan():
            locked = run("validate", "--in-process", "--only", "realtime",
                         PLUGINS["qn_broken_locks_in_process"])
            found = results(locked.stdout)
            self.assertEqual(found[("QN_BrokenLocks", "process-realtime-safe")][0], "failed")
            self.assertIn("takeLockInProcess", found[("QN_BrokenLocks", "process-realtime-safe")][1])


class CauseTests(unittest.TestCase):
    """Plug-ins written as an outside author writes them, each with one fault: the check that
    can see it fails naming the cause, the call and the evidence; any other check that fails
    names the same cause, never another; and each twin built without the fault passes."""

    # (target, module label, options, the check that must fail, its outcome, fragments of its
    # reason, a fragment every other failure must hold, or None where no other check may fail)
    CASES = [
        ("qn_broken_exits_in_process", "QN_BrokenExits", [], "process-run", "failed",
         [r"^the module ended the process: it called exit \(exit status \d+\) in process; a "
          r"module never ends its host's process",
          r"\nthe exiting thread's stack:\n#0 .*\(qn_broken_exits_in_process\.so\)"],
         r"^the module ended the process: it called exit"),
        ("qn_broken_silence_gives_nan", "QN_BrokenSilenceNaN", [], "finite-output", "failed",
         [r"^output \"Out\" sample 0 is -?nan in block 0 \(runs of 256 samples\) with every "
          r"input at its default \(In 0 V\), inputs streaming: finite input gives finite output"],
         None),
        ("qn_broken_uninitialised_state", "QN_BrokenUninitialised", [], "repeatable-output",
         "failed",
         [r"^the output depends on memory the module reads before it writes it: two fresh "
          r"instances given the same calls and samples computed different outputs when the new "
          r"heap blocks of their calls held other bytes \(output \"Out\", the run of 256 "
          r"samples at 0, sample 0: [-\d.e+]+ and [-\d.e+]+ with every byte 0x00 and 0x5a\)"],
         None),
        ("qn_broken_keeps_pin_addresses", "QN_BrokenKeepsPins", [], "moved-blocks", "failed",
         [r"^with every block moved between process calls, output \"Out\" was written into the "
          r"block open gave it in the run of 256 samples at 256 \(sample 0\), not into the block "
          r"its pin variable held: it uses a block address from before the host changed it"],
         None),
        # Values that differ far behind the decimal point print so that the difference shows.
        ("qn_broken_drifts_after_sleep", "QN_BrokenDrifts", [], "sleep-requests", "failed",
         [r"with output \"Out\" at (?P<held>[\d.e+-]+), and the 1\. run after it gave "
          r"(?!(?P=held)\b)[\d.e+-]+ at sample 0, though no input and no event changed"],
         None),
        ("qn_broken_forgets_tail_step", "QN_BrokenTailStep", [], "run-splits", "failed",
         [r"^the output depends on how the host splits the stream into process calls: the same "
          r"1536 input samples give output \"Out\" sample 1 of the stream as [\d.e+-]+ in runs "
          r"of 256 and [\d.e+-]+ in runs of 1 \(its sample 0 in the run of 1 samples at 1\)",
          r"says so with --policy run-boundaries\)"],
         None),
        # Each text a host reads from the pin table, named with the pin and why it does not
        # read; the pins that share a name, by the rules qnhost names pins by.
        ("qn_broken_bad_pin_texts", "QN_BrokenPinTexts", [], "pin-texts", "failed",
         [r"^an input's default text reads as a value of its pin",
          r"\nthe default text \"zero\" of pin \"In\" is no number of volts\n",
          r"\nthe name \"In\" names pins #0 and #1 alike, so a host can name none of them by its "
          r"name\n",
          r"\nthe default text \"1e40\" of floatValue pin \"Resonance\" is no such value",
          r"\nthe default text \"LP\" of int32Value pin \"Mode\" is no such value \(a whole "
          r"number from -2147483648 to 2147483647\)$"],
         None),
        ("qn_broken_forgets_base_open", "QN_BrokenBaseOpen", [], "open", "failed",
         [r"^plugOpen's first request is 22, expected hostPinCount \(14\); a module built on "
          r"QNModule_base calls the base open\(\) first \(it builds the pins\)$"],
         None),
        # A buffer sized from the block size at open, and runs cut to fit it: after a larger
        # block size, the rest of each run is left unwritten.
        ("qn_broken_sizes_buffer_at_open", "QN_BrokenBufferAtOpen", [], "rate-and-block-changes",
         "failed",
         [r"^after plugSetSampleRate\(96000\) and plugSetBlockSize\(4096\) on an open instance "
          r"that had processed at 48000 Hz in blocks of 256: a run of 4096 at 0 left sample 256 "
          r"of output \"Out\"; a host may change both between any two calls"],
         None),
        # Spikes of 100 ms of processor time against blocks of 10.7 ms: no machine's speed or
        # load brings them within a block, and correct modules take a few hundredths of it.
        ("qn_broken_time_spikes", "QN_BrokenTimeSpikes", [], "process-time", "failed",
         [r"^the slowest call, a process call in block \d+ of 400, took \d{3}\.\d{3} ms "
          r"of processor time; a block of 512 samples at 48000 Hz lasts 10\.667 ms; \d+ of \d+ "
          r"calls took longer than their block"],
         None),
        # The file is named, and so is the block its stream keeps (where qnhost sees the heap).
        ("qn_broken_keeps_file_open", "QN_BrokenKeepsFile", [], "close-releases", "failed",
         [r"4 instance lives left 4 more open files than before: \S+/qn_broken_keeps_file_open"
          r"\.so \(4 times\); plugClose deletes an instance with everything it owns"],
         None),
        # What the whole process shares, changed at open: named with the call, put back.
        ("qn_broken_changes_locale", "QN_BrokenChangesLocale", [], "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the C library's locale "
          r"\(setlocale\) \"C\" -> \"C\.UTF-8\"; a module shares its process with the host"],
         r"^the process-wide state changed across a call of plugOpen: the C library's locale"),
        ("qn_broken_changes_environment", "QN_BrokenChangesEnvironment", [], "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the environment variable "
          r"QN_TABLE_FOLDER set to \"/opt/tables\""],
         r"^the process-wide state changed across a call of plugOpen: the environment"),
        ("qn_broken_changes_signal", "QN_BrokenChangesSignal", [], "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the action of signal 2 "
          r"\(Interrupt\) qnhost's handler -> .* in qn_broken_changes_signal\.so"],
         r"^the process-wide state changed across a call of plugOpen: the action of signal 2"),
        ("qn_broken_changes_folder", "QN_BrokenChangesFolder", [], "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: the working folder "
          r"\"[^\"]+\" -> \"/\""],
         r"^the process-wide state changed across a call of plugOpen: the working folder"),
        ("qn_broken_changes_stream", "QN_BrokenChangesStream", [], "open", "failed",
         [r"^the process-wide state changed across a call of plugOpen: standard output blocking "
          r"-> O_NONBLOCK"],
         r"^the process-wide state changed across a call of plugOpen: standard output"),
        # The loader's entry named with the module's frame; its work inside counted, not blamed
        # on frames of the loader's own.
        ("qn_broken_loads_library", "QN_BrokenLoadsLibrary", [], "process-realtime-safe",
         "failed",
         [r"^a process call after open called dlopen, ",
          r"\ndlopen \(1 call\) from:\n#0 .*\(qn_broken_loads_library\.so\)",
          r"\nmalloc( \(or operator new\))? \(\d+ calls?\) inside dlopen, the dynamic loader's "
          r"work"],
         None),
        # A library linked with the static C++ runtime: the runtime's start-up is named, not
        # blamed on the library's own code.
        ("qn_broken_static_runtime", "QN_BrokenStaticRuntime", [], "load-and-unload", "failed",
         [r"^loading the library ran start-up code of the C\+\+ runtime linked into it, which "
          r"allocated 1 heap block \(\d+ bytes\), still held",
          r"\nthe start-up code of eh_alloc\.cc: the C\+\+ runtime's emergency reserve for "
          r"exceptions, which the static C\+\+ runtime \(libstdc\+\+\.a\) linked into the "
          r"library takes from the heap at every load and never gives back; the SDK's "
          r"qn_add_plugin links the shared C\+\+ runtime"],
         None),
        ("qn_broken_large_stack_frame", "QN_BrokenLargeStack", [], "process-run", "crashed",
         [r" in process: a stack overflow: the call used more than the 512 KiB of stack that "
          r"validate makes module calls on \(--stack-size sets it\)"],
         r"a stack overflow: the call used more than the 512 KiB"),
    ]

    def test_each_fault_is_named(self):
        for target, label, options, check, outcome, fragments, cause in self.CASES:
            if rtsan() and check == "load-and-unload":
                continue  # RealtimeSanitizer owns the heap there: the load check is blind
            if rtsan() and check.endswith("realtime-safe"):
                # RealtimeSanitizer watches instead, and names what the loader calls.
                fragments = [r"found by RealtimeSanitizer", target]
            if rtsan() and check == "repeatable-output":
                # RealtimeSanitizer owns the heap, which qnhost then cannot fill: the symptom,
                # with what it could not rule out, here and wherever instances are compared.
                fragments = [r"^the output is not determined by the module's inputs and calls",
                             r"causes not ruled out: memory read before it was written"]
                cause = r"memory read before it was written"
            with self.subTest(fixture=target):
                result = run("validate", *options, PLUGINS[target])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                found = results(result.stdout)
                got, detail = found[(label, check)]
                self.assertEqual(got, outcome, detail)
                for fragment in fragments:
                    self.assertRegex(detail, fragment)
                for (_, other), (got, detail) in found.items():
                    if got not in ("failed", "crashed") or other == check:
                        continue
                    if (rtsan() and other.endswith("realtime-safe") and
                            "found by RealtimeSanitizer" in detail):
                        # RealtimeSanitizer ends the child at the first call it forbids, which
                        # may come from what the fault does (exit's handlers free memory).
                        continue
                    self.assertIsNotNone(cause, "%s failed too: %s" % (other, detail))
                    self.assertRegex(detail, cause, other)

    def test_a_module_may_say_its_output_follows_its_runs(self):
        result = run("validate", "--policy", "run-boundaries", "--only", "^run-splits$",
                     PLUGINS["qn_broken_forgets_tail_step"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(results(result.stdout)[("QN_BrokenTailStep", "run-splits")],
                         ("skipped", "the module follows the policy run-boundaries, under which "
                                     "this rule does not apply"))

    def test_scaffold_placeholders_are_a_note(self):
        # No rule of the boundary: the module passes, told what packaging makes of it; the twin
        # with texts of its own passes without a word.
        result = run("validate", "--only", "^module-properties$",
                     PLUGINS["qn_broken_placeholder_texts"], PLUGINS["qn_twin_placeholder_texts"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        found = results(result.stdout)
        outcome, note = found[("com.example.lowpass", "module-properties")]
        self.assertEqual(outcome, "passed")
        self.assertRegex(note, r"^the module's texts still hold the scaffold's placeholders: the "
                               r"identifier \"com\.example\.lowpass\", the vendor \"Example "
                               r"Vendor\", the template's description \"A one-pole low-pass "
                               r"filter at 1 kHz\"; packaging refuses an identifier under "
                               r"com\.example")
        self.assertEqual(found[("QN_TwinPlaceholderTexts", "module-properties")], ("passed", ""))

    def test_a_larger_stack_is_asked_for_by_option(self):
        # The same module on an 8 MiB stack has room for its 4 MiB frame.
        result = run("validate", "--stack-size", "8192", "--only", "^process-run$",
                     PLUGINS["qn_broken_large_stack_frame"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_twins_without_the_fault_pass_both_levels(self):
        twins = [target for target in PLUGINS if target.startswith("qn_twin_")]
        self.assertTrue(twins)
        for options in ([], ["--strict"]):
            result = run("validate", *options, *[PLUGINS[target] for target in twins])
            found = results(result.stdout)
            failing = {key: detail for key, (got, detail) in found.items()
                       if got in ("failed", "crashed")}
            self.assertEqual(failing, {}, options)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class ReportTests(unittest.TestCase):
    """JSON and JUnit XML that their parsers accept whatever the names hold, failures that
    print the command that repeats them, and selections that select something."""

    def test_junit_marks_each_failure(self):
        with tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "validate.xml")
            result = run("validate", PLUGINS["DK_1BPShaper"], PLUGINS["qn_broken_locks_in_process"],
                         PLUGINS["qn_broken_extra_export"], "--junit", report)
            self.assertEqual(result.returncode, 1)
            root = ET.parse(report).getroot()
        self.assertEqual(root.tag, "testsuites")
        suites = {suite.get("name"): suite for suite in root.findall("testsuite")}
        self.assertEqual(sorted(suites),
                         ["DK_1BPShaper", "QN_BrokenExtraExport", "QN_BrokenLocks"])
        failures = {}
        for name, suite in suites.items():
            cases = suite.findall("testcase")
            self.assertEqual([case.get("name") for case in cases], DEFAULT_CHECKS)
            self.assertEqual(int(suite.get("tests")), len(DEFAULT_CHECKS))
            for case in cases:
                self.assertEqual(case.get("classname"), name)
                for failure in case.findall("failure"):
                    failures[(name, case.get("name"))] = failure
            self.assertEqual(int(suite.get("failures")),
                             sum(1 for key in failures if key[0] == name))
        self.assertEqual(sorted(failures), [("QN_BrokenExtraExport", "exports"),
                                            ("QN_BrokenLocks", "process-realtime-safe")])
        locks = failures[("QN_BrokenLocks", "process-realtime-safe")]
        self.assertIn("pthread_mutex_lock", locks.get("message"))
        self.assertIn("reproduce: ", locks.text)
        self.assertEqual(int(root.get("failures")), 2)

    def test_two_files_of_one_module_are_told_apart(self):
        # A release and a debug build carry one identifier: their suites and cases name the file.
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for build in ("release", "debug"):
                os.mkdir(os.path.join(folder, build))
                paths.append(os.path.join(folder, build, "doubler.so"))
                shutil.copy(PLUGINS["qn_test_doubler"], paths[-1])
            report = os.path.join(folder, "validate.xml")
            result = run("validate", *paths, "--only", "^(exports|close)$", "--junit", report)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            root = ET.parse(report).getroot()
        suites = [suite.get("name") for suite in root.findall("testsuite")]
        self.assertEqual(suites, ["QN_TestDoubler (%s)" % path for path in paths])
        cases = {(case.get("classname"), case.get("name")) for case in root.iter("testcase")}
        self.assertEqual(len(cases), 4)

    def test_a_temporary_folder_that_cannot_be_used_is_the_machines_problem(self):
        with tempfile.NamedTemporaryFile() as not_a_folder:
            for folder, fragment in [("/nonexistent-qnhost-folder", "No such file"),
                                     (not_a_folder.name, "Not a directory")]:
                with self.subTest(folder=folder):
                    result = run("validate", PLUGINS["qn_test_doubler"],
                                 env=dict(os.environ, TMPDIR=folder))
                    self.assertEqual(result.returncode, 2, result.stdout)
                    self.assertEqual(result.stdout, "")
                    self.assertRegex(result.stderr.strip(),
                                     r"^qnhost: no temporary folder: TMPDIR is %s: %s[^;]*; "
                                     r"validate copies the libraries it checks there" %
                                     (re.escape(folder), fragment))
        if os.geteuid() != 0:  # the superuser writes anywhere
            with tempfile.TemporaryDirectory() as folder:
                os.chmod(folder, 0o500)
                result = run("validate", PLUGINS["qn_test_doubler"],
                             env=dict(os.environ, TMPDIR=folder))
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn("cannot make a folder in the temporary folder", result.stderr)

    def test_checks_whose_child_crashed_leave_nothing_behind(self):
        # The stack-hungry module crashes in checks that copy it; validate removes the copies.
        with tempfile.TemporaryDirectory() as folder:
            result = run("validate", PLUGINS["qn_broken_large_stack_frame"], "--only",
                         "^(separate-state|repeatable-output|load-and-unload)$",
                         env=dict(os.environ, TMPDIR=folder))
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            found = results(result.stdout)
            self.assertEqual(found[("QN_BrokenLargeStack", "separate-state")][0], "crashed")
            self.assertEqual(os.listdir(folder), [])

    def test_names_that_are_no_utf8_stay_valid_json_and_xml(self):
        with tempfile.TemporaryDirectory() as folder:
            odd = os.path.join(os.fsencode(folder), b"qn_\xff\x01<&\"'>.so")
            shutil.copy(PLUGINS["qn_broken_extra_export"], odd)
            report = os.path.join(folder, "report.xml")
            result = subprocess.run([OPTIONS["qnhost"], "validate", odd, "--json", "--junit",
                                     report, "--only", "^exports$"], capture_output=True)
            self.assertEqual(result.returncode, 1, result.stderr)
            document = json.loads(result.stdout.decode("utf-8"))
            path = document["plugins"][0]["path"]
            # JSON holds the control character itself (escaped as \u0001); only the byte
            # that is no UTF-8 needs spelling out.
            self.assertTrue(path.endswith("qn_\\xff\x01<&\"'>.so"), path)
            root = ET.parse(report).getroot()
            properties = root.find("testsuite").find("properties")
            paths = [p.get("value") for p in properties if p.get("name") == "path"]
            self.assertTrue(paths[0].endswith("qn_\\xff\\x01<&\"'>.so"), paths)
            self.assertIsNotNone(root.find("testsuite/testcase/failure"))
            # The terminal gets no raw control bytes either.
            text = subprocess.run([OPTIONS["qnhost"], "validate", odd, "--only", "^exports$"],
                                  capture_output=True)
            self.assertNotIn(b"\x01", text.stdout)

    def test_json_report(self):
        result = run("validate", PLUGINS["DK_1BPShaper"], PLUGINS["qn_broken_extra_export"],
                     "--json", "--only", "^(exports|random-sequence)$", "--seed", "77")
        self.assertEqual(result.returncode, 1)
        report = json.loads(result.stdout)
        self.assertEqual(report["seed"], 77)
        self.assertFalse(report["strict"])
        self.assertEqual((report["policies"], report["skips"]), ([], {}))
        self.assertEqual(report["realtime_monitor"],
                         "RealtimeSanitizer" if rtsan() else "qnhost's interposition")
        self.assertEqual(report["stack_kib"], 512)
        self.assertEqual((report["passed"], report["failed"]), (3, 1))
        verdicts = {(p["module"], c["name"]): c["result"]
                    for p in report["plugins"] for c in p["checks"]}
        self.assertEqual(verdicts, {
            ("DK_1BPShaper", "exports"): "passed",
            ("DK_1BPShaper", "random-sequence"): "passed",
            ("QN_BrokenExtraExport", "exports"): "failed",
            ("QN_BrokenExtraExport", "random-sequence"): "passed"})

    def test_a_skipped_check_carries_its_reason_into_every_report(self):
        reason = "keeps <noise> & \"state\" of its own"
        with tempfile.TemporaryDirectory() as folder:
            junit = os.path.join(folder, "validate.xml")
            result = run("validate", PLUGINS["qn_test_smoother"], "--only", "in-place|^close$",
                         "--skip", "process-in-place=" + reason, "--junit", junit)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            root = ET.parse(junit).getroot()
        self.assertEqual(results(result.stdout),
                         {("QN_TestSmoother", "process-in-place"):
                          ("skipped", "on request: " + reason),
                          ("QN_TestSmoother", "close"): ("passed", "")})
        case = root.find("testsuite/testcase[@name='process-in-place']")
        self.assertEqual(case.find("skipped").get("message"), "skipped: on request: " + reason)
        properties = {p.get("name"): p.get("value") for p in root.find("testsuite/properties")}
        self.assertEqual(properties["skip process-in-place"], reason)
        document = json.loads(run("validate", PLUGINS["qn_test_smoother"], "--json", "--only",
                                  "in-place", "--skip", "process-in-place=" + reason).stdout)
        self.assertEqual(document["skips"], {"process-in-place": reason})
        check = document["plugins"][0]["checks"][0]
        self.assertEqual((check["result"], check["skip_reason"]), ("skipped", reason))

    def test_a_seeded_failure_prints_the_command_that_repeats_it(self):
        result = run("validate", PLUGINS["qn_broken_allocates_in_process"], "--seed", "1234")
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        reproduce = [line.strip()[len("reproduce: "):] for line in lines
                     if line.strip().startswith("reproduce: ")]
        self.assertEqual(len(reproduce), 1, result.stdout)
        self.assertRegex(reproduce[0], r" validate \S+qn_broken_allocates_in_process\.so "
                         r"--only '\^process-realtime-safe\$' --seed 1234$")
        again = subprocess.run(["bash", "-c", reproduce[0]], capture_output=True, text=True,
                               timeout=120)
        self.assertEqual(again.returncode, 1)
        first = results(result.stdout)[("QN_BrokenAllocates", "process-realtime-safe")]
        self.assertEqual(results(again.stdout),
                         {("QN_BrokenAllocates", "process-realtime-safe"): first})
        # An unseeded check's failure has no such line.
        unseeded = run("validate", PLUGINS["qn_broken_extra_export"], "--only", "^exports$")
        self.assertNotIn("reproduce:", unseeded.stdout)

    def test_selections_and_outputs_checked_before_the_run(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = [
                (["--only", "no-such-check"], "matches no check"),
                (["--only", "^strict-open"], "add --strict"),
                (["--only", "("], "is no regular expression"),
                (["--junit", os.path.join(folder, "missing", "x.xml")], "no folder"),
                (["--timeout", "nan"], "not a finite number"),
                (["--timeout", "0.01"], "out of range"),
                (["--only", "^run-sleep"], "add --policy run-sleep"),
                (["--policy", "sleepy"], "is no policy validate knows"),
                (["--skip", "process-run"], "gives no reason"),
                (["--skip", "process-run= "], "gives no reason"),
                (["--skip", "no-such-check=because"], "there is no check of that name"),
            ]
            for arguments, fragment in cases:
                with self.subTest(arguments=arguments):
                    result = run("validate", PLUGINS["DK_1BPShaper"], *arguments)
                    self.assertEqual(result.returncode, 2, result.stdout)
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                    self.assertIn(fragment, result.stderr)


def main():
    test_class = sys.argv[1]
    for argument in sys.argv[2:]:
        key, _, value = argument.lstrip("-").partition("=")
        if key == "plugin":
            target, _, path = value.partition("=")
            PLUGINS[target] = path
        else:
            OPTIONS[key] = value
    suite = unittest.defaultTestLoader.loadTestsFromName(test_class, sys.modules[__name__])
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
