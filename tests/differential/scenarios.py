"""Scenarios every host must run to the same bits, and what each module computes, stated with
numpy independently of the hosts and the modules.

A scenario names a module, its inputs (streamed arrays, held volts, values for value pins; an
input left out holds its default text), the block size and the rate, and one run or several
(only the qn package keeps an instance from one run to the next). `expected(scenario)` gives
every output of the whole scenario, from the statements below of what the modules compute,
the host's part included: a held input is announced idle and a new held value oneShot, a
module that asked to sleep is not called until it is told something new, and its outputs
(value outputs too) hold their last sample meanwhile; a value output's samples hold what its
variable held after the process call that covered them.
"""
import math
import os
import sys
from dataclasses import dataclass, field

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shaper_reference import PINS, corner_pins, curve_samples  # noqa: E402

f32 = np.float32


@dataclass(frozen=True)
class Stream:
    """Samples on the host scale (1.0 is 10 volts), one per frame of the run."""
    samples: np.ndarray


@dataclass(frozen=True)
class Volts:
    """A sample input held at this many volts, written as a user writes it."""
    text: str


@dataclass(frozen=True)
class Value:
    """A value pin set to this number of its datatype, written as a user writes it."""
    text: str

    def number(self):
        return int(self.text) if self.text.lstrip("-").isdigit() else float(self.text)


@dataclass
class Run:
    frames: int
    inputs: dict = field(default_factory=dict)  # pin name: Stream, Volts or Value


@dataclass
class Module:
    file: str      # the library's name without its suffix
    folder: str    # where the build puts it: plugins (shipped), test-plugins or examples
    outputs: list  # output names, in pin order
    defaults: dict  # input name: default text
    compute: object  # compute(runs as resolved inputs, block, rate) -> {output: array}


@dataclass
class Scenario:
    name: str
    module: Module
    block: int
    rate: int
    runs: list

    @property
    def single(self):
        return len(self.runs) == 1


# What the modules compute. Each takes the runs, every input resolved to an array of its
# samples (or a Python number for a value pin) with the state the host announced for it, and
# answers every output over all runs.

def announced_changes(runs):
    """Per run: True when the host tells the module something before it (the first run, a
    held input whose sample or value changed, an input that starts or stops streaming)."""
    told, last = [], None
    for run in runs:
        now = {name: ("stream", None) if state == "streaming" else ("held", held_key(value))
               for name, (value, state) in run.items()}
        told.append(last is None or any(now[name] != last.get(name) for name in now))
        last = now
    return told


def held_key(value):
    return value.tobytes()[:4] if isinstance(value, np.ndarray) else value


def blocks_of(frames, block):
    for start in range(0, frames, block):
        yield start, min(start + block, frames)


def doubler(runs, block, rate):
    return {"Out": np.concatenate([f32(2) * run["In"][0] for run in runs])}


def quantizer(runs, block, rate):
    parts = []
    for run in runs:
        steps = f32(10 * min(max(run["Steps per volt"][0], 1), 1200))  # steps per 10 volts
        position = run["In"][0] * steps
        rounded = np.floor(position) if run["Round down"][0] else np.rint(position)  # half even
        parts.append(rounded / steps)
    return {"Out": np.concatenate(parts)}


def combiner(runs, block, rate):
    a = np.concatenate([run["A"][0] for run in runs])
    b = np.concatenate([run["B"][0] for run in runs])
    return {"Sum": a + b, "Difference": a - b, "Product": a * b}


def splitter(runs, block, rate):
    out = {name: [] for name in ("Copy", "Negated", "Scaled", "Values")}
    for run in runs:
        x = run["In"][0]
        total = f32(run["Steps"][0]) + f32(run["Shift"][0]) + f32(run["Count"][0])
        out["Copy"].append(x)
        out["Negated"].append(-x)
        out["Scaled"].append(x * f32(run["Gain"][0]))
        out["Values"].append(np.full(len(x), total, f32))
    return {name: np.concatenate(parts) for name, parts in out.items()}


def gate(runs, block, rate):
    (run,) = runs  # one run: the period and width are those of its values
    frames = len(run["Frames"][0])
    length = max(2, round(min(run["Period"][0], 1e9)))
    width = min(max(run["High"][0], 1), length - 1)
    return {"Gate": (np.arange(frames) % length < width).astype(f32)}


def sequencer(runs, block, rate):
    (run,) = runs  # one run: the tempo and the steps are those of its values
    frames = len(run["Frames"][0])
    bpm = min(max(f32(run["Tempo (BPM)"][0]), f32(1)), f32(6000))
    beat = max(1, math.floor(60.0 * float(f32(rate)) / float(bpm) + 0.5))
    levels = np.array([min(max(f32(run[f"Step {k} (V)"][0]), f32(-10)), f32(10)) / f32(10)
                       for k in range(1, 5)], f32)
    return {"Out": levels[np.arange(frames) // beat % 4]}  # step 1 from the clock at open


def decay(runs, block, rate):
    # The release coefficient as the module makes it: exp in double precision, then a float.
    release = f32(math.exp(-1.0 / (0.02 * float(f32(rate)))))
    envelope, asleep, parts = f32(0), False, []
    told = announced_changes(runs)
    for run, wake in zip(runs, told):
        x, state = run["In"]
        streaming = state == "streaming"
        asleep = asleep and not wake
        out = np.empty(len(x), f32)
        for start, end in blocks_of(len(x), block):
            if asleep:
                out[start:end] = out[start - 1] if start else (parts[-1][-1] if parts else 0)
                continue
            level = f32(0)
            for i in range(start, end):
                level = f32(abs(x[i]))
                envelope = level if level > envelope else level + release * (envelope - level)
                out[i] = envelope
            if not streaming and envelope - level < f32(1e-4):
                envelope = level
                out[end - 1] = envelope
                asleep = True
        parts.append(out)
    return {"Envelope": np.concatenate(parts)}


def towards(at, to, step):
    if not step > 0 or abs(to - at) <= step:
        return to
    return at + step if to > at else at - step


def glide(runs, block, rate):
    at, asleep, outs, remaining = f32(0), False, [], []
    for run, wake in zip(runs, announced_changes(runs)):
        x, state = run["Target"]
        step = f32(run["Step"][0])
        streaming = state == "streaming"
        asleep = asleep and not wake
        out, left = np.empty(len(x), f32), np.empty(len(x), f32)
        for start, end in blocks_of(len(x), block):
            if asleep:  # both outputs hold, from one run to the next too
                out[start:end] = out[start - 1] if start else outs[-1][-1]
                left[start:end] = left[start - 1] if start else remaining[-1][-1]
                continue
            for i in range(start, end):
                at = towards(at, x[i], step)
                out[i] = at
            left[start:end] = abs(x[end - 1] - at)
            asleep = not streaming and at == x[end - 1]
        outs.append(out)
        remaining.append(left)
    return {"Out": np.concatenate(outs), "Remaining": np.concatenate(remaining)}


def stepper(runs, block, rate):
    (run,) = runs
    frames, period = len(run["Frames"][0]), max(run["Period"][0], 2)
    steps = np.arange(frames) // period + 1  # a scheduled call at 0, period, 2 * period, ...
    at, out = f32(0), np.empty(frames, f32)
    for i in range(frames):
        at = towards(at, f32((steps[i] // 2) % 8) / f32(8), f32(1 / 32))
        out[i] = at
    return {"Out": out, "Steps": steps.astype(f32)}


def sets_locale(runs, block, rate):
    return {"Out": np.concatenate([run["In"][0] * f32(run["Gain"][0]) + run["Offset"][0]
                                   for run in runs])}


def shaper3(runs, block, rate):
    corners = corner_pins("DK_3BPShaper")
    return {"Output": np.concatenate([
        curve_samples("DK_3BPShaper", run["Control 0-10v"][0], [run[c][0] for c in corners])
        for run in runs])}


DOUBLER = Module("qn_test_doubler", "test-plugins", ["Out"], {"In": "0"}, doubler)
SPLITTER = Module("qn_test_splitter", "test-plugins", ["Copy", "Negated", "Scaled", "Values"],
                  {"In": "0", "Gain": "0.5", "Steps": "-300", "Shift": "200", "Count": "70000"},
                  splitter)
GATE = Module("qn_test_gate", "test-plugins", ["Gate"], {"Period": "100", "High": "10"}, gate)
DECAY = Module("qn_test_decay", "test-plugins", ["Envelope"], {"In": "0"}, decay)
GLIDE = Module("Glide", "examples", ["Out", "Remaining"], {"Target": "0", "Step": "0.0078125"},
               glide)
STEPPER = Module("qn_test_stepper", "test-plugins", ["Out", "Steps"], {"Period": "40"}, stepper)
SETS_LOCALE = Module("qn_test_sets_locale", "test-plugins", ["Out"],
                     {"In": "0", "Gain": "0.5", "Offset": "2.5"}, sets_locale)
SHAPER3 = Module("DK_3BPShaper", "plugins", ["Output"],
                 {name: default for name, direction, default in PINS["DK_3BPShaper"]
                  if direction == "input"}, shaper3)
# The examples an author starts from.
EXAMPLE_DOUBLER = Module("Doubler", "examples", ["Out"], {"In": "0"}, doubler)
QUANTIZER = Module("Quantizer", "examples", ["Out"],
                   {"In": "0", "Steps per volt": "12", "Round down": "0"}, quantizer)
SEQUENCER = Module("Sequencer", "examples", ["Out"],
                   {"Tempo (BPM)": "120", "Step 1 (V)": "0", "Step 2 (V)": "2.5",
                    "Step 3 (V)": "5", "Step 4 (V)": "7.5"}, sequencer)
COMBINER = Module("Combiner", "examples", ["Sum", "Difference", "Product"], {"A": "0", "B": "0"},
                  combiner)

VALUE_PINS = {"Gain", "Steps", "Shift", "Count", "Period", "High", "Step", "Steps per volt",
              "Round down", "Tempo (BPM)", "Step 1 (V)", "Step 2 (V)", "Step 3 (V)", "Step 4 (V)"}


def resolve(module, run):
    """Every input of the run as (samples or value, announced state)."""
    resolved = {"Frames": (np.zeros(run.frames, f32), "idle")}
    for name, default in module.defaults.items():
        given = run.inputs.get(name)
        if isinstance(given, Stream):
            resolved[name] = (given.samples, "streaming")
        elif name in VALUE_PINS:
            value = given.number() if given else Value(default).number()
            resolved[name] = (value, "idle")
        else:
            volts = float(given.text if given else default)
            resolved[name] = (np.full(run.frames, f32(volts / 10), f32), "idle")
    return resolved


def expected(scenario):
    runs = [resolve(scenario.module, run) for run in scenario.runs]
    outputs = scenario.module.compute(runs, scenario.block, scenario.rate)
    return {name: np.asarray(outputs[name], f32) for name in scenario.module.outputs}


def noise(seed, frames, low=-1.0, high=1.0):
    return np.random.default_rng(seed).uniform(low, high, frames).astype(f32)


def square(frames, period, low, high):
    return np.where(np.arange(frames) // period % 2 == 0, f32(low), f32(high)).astype(f32)


def burst(frames):
    """Noise that swells and falls silent: the envelope follows, then decays."""
    envelope = np.clip(np.sin(np.linspace(0, 3 * np.pi, frames)), 0, None)
    return (noise(7, frames) * envelope.astype(f32) + f32(0.001)).astype(f32)


def scenarios():
    ramp = np.linspace(-0.05, 1.05, 3000, dtype=f32)
    table = [
        Scenario("doubler streamed, blocks of 1", DOUBLER, 1, 8000,
                 [Run(300, {"In": Stream(noise(1, 300))})]),
        Scenario("doubler held", DOUBLER, 97, 8000, [Run(1000, {"In": Volts("2.5")})]),
        Scenario("splitter values, large blocks", SPLITTER, 4096, 44100,
                 [Run(10000, {"In": Stream(noise(2, 10000)), "Gain": Value("0.75"),
                              "Steps": Value("-32768"), "Shift": Value("255"),
                              "Count": Value("5")})]),
        Scenario("splitter idle at its defaults", SPLITTER, 64, 8000, [Run(500)]),
        Scenario("decay held: sleeps after one block", DECAY, 128, 44100,
                 [Run(2000, {"In": Volts("-4.25")})]),
        Scenario("decay streamed", DECAY, 100, 44100, [Run(6000, {"In": Stream(burst(6000))})]),
        Scenario("glide streamed", GLIDE, 333, 8000,
                 [Run(3000, {"Target": Stream(square(3000, 300, 0.0, 0.8)),
                             "Step": Value("0.015625")})]),
        Scenario("shaper streamed at its default corners", SHAPER3, 512, 44100,
                 [Run(3000, {"Control 0-10v": Stream(ramp)})]),
        Scenario("shaper held: sleeps by its policy", SHAPER3, 100, 44100,
                 [Run(3000, {"Control 0-10v": Volts("3.3"), "7.5": Volts("-1.5")})]),
        Scenario("sets the locale: its defaults", SETS_LOCALE, 256, 8000,
                 [Run(1000, {"In": Stream(noise(3, 1000))})]),
        Scenario("sets the locale: held volts and a value", SETS_LOCALE, 31, 8000,
                 [Run(1000, {"In": Stream(noise(4, 1000)), "Offset": Volts("-1.25"),
                             "Gain": Value("0.375")})]),
        Scenario("example doubler streamed", EXAMPLE_DOUBLER, 37, 8000,
                 [Run(500, {"In": Stream(noise(8, 500))})]),
        # Across a hundred steps and more, negative ones and beyond 10 volts too.
        Scenario("quantizer: semitones, to the nearest", QUANTIZER, 256, 8000,
                 [Run(3000, {"In": Stream(ramp)})]),
        Scenario("quantizer: fifths of a volt, down", QUANTIZER, 100, 8000,
                 [Run(3000, {"In": Stream(ramp), "Steps per volt": Value("5"),
                             "Round down": Value("1")})]),
        # 686 samples a beat (60 * 8000 / 700 = 685.7), not a multiple of the block: the steps
        # change inside blocks, and wrap around to the first after the fourth.
        Scenario("sequencer: steps from scheduled calls", SEQUENCER, 37, 8000,
                 [Run(3000, {"Tempo (BPM)": Value("700"), "Step 3 (V)": Value("-3.3")})]),
        Scenario("combiner: one input streamed, one held", COMBINER, 64, 8000,
                 [Run(1000, {"A": Stream(noise(9, 1000)), "B": Volts("-2.5")})]),
    ]
    for block in (1, 37, 4096):
        table += [
            Scenario(f"gate: scheduled calls, blocks of {block}", GATE, block, 1000,
                     [Run(1000, {"Period": Value("25"), "High": Value("5")})]),
            Scenario(f"glide held: sleeps after a new value, blocks of {block}", GLIDE, block,
                     8000, [Run(3000, {"Target": Volts("5")})]),
            Scenario(f"stepper: sleeps between its calls, blocks of {block}", STEPPER, block,
                     1000, [Run(2000, {"Period": Value("45")})]),
        ]
    # Several runs of one instance: the qn package only.
    table += [
        Scenario("glide woken by a new held value, then streamed", GLIDE, 64, 8000,
                 [Run(500, {"Target": Volts("5")}), Run(500, {"Target": Volts("5")}),
                  Run(700, {"Target": Volts("-2.5"), "Step": Value("0.03125")}),
                  Run(400, {"Target": Stream(noise(5, 400, -0.3, 0.3))}),
                  Run(300, {"Target": Volts("1")})]),
        Scenario("decay held twice, then streamed", DECAY, 50, 44100,
                 [Run(400, {"In": Volts("2")}), Run(400, {"In": Volts("2")}),
                  Run(400, {"In": Volts("6")}), Run(600, {"In": Stream(burst(600))})]),
    ]
    return table
