"""qn in this process: pins, runs split into blocks, held and default inputs, plug states and
sleep, qnhost's messages, and the interpreter lock let go while a module runs (the errors'
classes: test_arguments.py)."""

import subprocess
import sys
import threading

import numpy as np
import pytest

import qn
from shaper_reference import PINS, corner_pins, curve_samples

SHAPER = "DK_3BPShaper"
CORNER_PINS = corner_pins(SHAPER)  # corners at control 0 ... 1


def test_pins_and_texts(shaper3):
    plugin = qn.load(shaper3)
    assert (plugin.id, plugin.framework_version) == ("DK_3BPShaper", 2230)
    assert [(p.name, p.direction, p.datatype, p.default) for p in plugin.pins] == [
        (name, direction, "sampleStream", default)
        for name, direction, default in PINS[SHAPER]]
    assert [p.name for p in plugin.outputs] == ["Output"]
    assert len(plugin.inputs) == 6


@pytest.mark.parametrize("block, frames", [(512, 4096), (7, 1000), (1, 50), (4096, 100)])
def test_every_input_streamed_matches_the_curve(shaper3, block, frames):
    rng = np.random.default_rng(block)
    control = rng.uniform(-0.2, 1.2, frames).astype(np.float32)
    control[:6] = [-0.00001, 0.0, 0.25, 0.5, 1.00001, 0.125]
    corners = {name: rng.uniform(-1, 1, frames).astype(np.float32) for name in CORNER_PINS}
    out = qn.load(shaper3).make(block=block).process({"Control 0-10v": control, **corners})
    assert list(out) == ["Output"]
    assert out["Output"].dtype == np.float32 and out["Output"].shape == (frames,)
    expected = curve_samples(SHAPER, control, [corners[name] for name in CORNER_PINS])
    np.testing.assert_array_equal(out["Output"], expected)


def test_numbers_are_held_volts_and_left_out_inputs_their_default(shaper3):
    instance = qn.load(shaper3).make()
    control = np.array([0.0, 0.125, 0.25, 0.6, 1.0, 2.0], dtype=np.float32)
    # "10" held at -3 volts; the other corners at their defaults 0, 2.5, 5 and 7.5 volts.
    out = instance.process({"control": control, "10": -3})["Output"]
    expected = curve_samples(SHAPER, control, [0.0, 0.25, 0.5, 0.75, np.float32(-0.3)])
    np.testing.assert_array_equal(out, expected)
    # A float64 array is converted to float32 as numpy rounds it.
    wide = np.array([0.1, 0.3333333333, 0.9], dtype=np.float64)
    np.testing.assert_array_equal(instance.process({"con": wide})["Output"],
                                  curve_samples(SHAPER, wide.astype(np.float32), [0, .25, .5, .75, 1]))


def test_held_inputs_put_the_module_to_sleep_and_a_change_reaches_it(shaper3):
    instance = qn.load(shaper3).make(block=64)
    out = instance.process({"control": 5}, frames=1000)["Output"]
    assert instance.sleeping
    np.testing.assert_array_equal(out, np.full(1000, 0.5, np.float32))
    # A new held value is a oneShot: the module runs one block with it and sleeps again.
    out = instance.process({"control": 7.5}, frames=300)["Output"]
    np.testing.assert_array_equal(out, np.full(300, 0.75, np.float32))
    assert instance.sleeping
    assert instance.announced("Output") == qn.ONE_SHOT  # the strongest input state, as told
    ramp = np.linspace(0, 1, 200, dtype=np.float32)
    out = instance.process({"control": ramp})["Output"]
    assert not instance.sleeping and instance.announced("Output") == qn.STREAMING
    np.testing.assert_array_equal(out, curve_samples(SHAPER, ramp, [0, .25, .5, .75, 1]))
    assert instance.clock == 1500


def test_send_status(shaper3):
    instance = qn.load(shaper3).make()
    instance.send_status("5.0", "streaming")
    assert instance.announced("Output") == qn.STREAMING
    instance.send_status("#3", qn.IDLE)
    assert instance.announced("Output") == qn.IDLE
    with pytest.raises(qn.QnError, match="no plug state"):
        instance.send_status("control", 7)


def test_pin_names_follow_qnhosts_rules(shaper3):
    instance = qn.load(shaper3).make()
    for name in ["Control 0-10v", "#0", "CONTROL 0-10V", "con"]:
        out = instance.process({name: np.array([0.5], np.float32)})["Output"]
        assert out[0] == np.float32(0.5), name


def test_errors_carry_qnhosts_messages(shaper3, test_plugins, qnhost, tmp_path):
    def qnhost_says(*arguments):
        done = subprocess.run([qnhost, *arguments], capture_output=True, text=True)
        return done.stderr.strip().removeprefix("qnhost: ")

    for path in [tmp_path / "missing.so", test_plugins / "qn_broken_describe_only.so", tmp_path]:
        with pytest.raises(qn.QnError) as raised:
            qn.load(path)
        assert str(raised.value) == qnhost_says("info", str(path))
    with pytest.raises(qn.QnError) as raised:
        qn.load(shaper3).make().process({"zzz": 1}, frames=1)
    said = qnhost_says("process", str(shaper3), "--in", "zzz=1", "--out", str(tmp_path / "o.wav"),
                       "--seconds", "1")
    assert said == "--in: " + str(raised.value)


def test_the_interpreter_runs_on_while_a_module_processes(shaper3):
    instance = qn.load(shaper3).make(block=4096)
    control = np.random.default_rng(1).uniform(0, 1, 20_000_000).astype(np.float32)
    worker = threading.Thread(target=instance.process, args=({"con": control},))
    turns = 0
    worker.start()
    while worker.is_alive():
        turns += 1
    worker.join()
    # Holding the lock, the module would leave this loop a handful of turns at most.
    assert turns > 1000


def test_module_texts_reach_python_whole_and_messages_escaped(test_plugins):
    plugin = qn.load(test_plugins / "qn_test_odd_texts.so")
    assert plugin.name == "Odd\x1b]0;title\x07 texts"
    output = plugin.outputs[0].name
    assert output == "Sum\x1b[2J"
    instance = plugin.make()
    assert list(instance.process({pin.name: 1.0 for pin in plugin.inputs}, frames=2)) == [output]
    with pytest.raises(qn.QnError) as raised:
        instance.process({output: 1.0}, frames=2)
    assert "\x1b" not in str(raised.value) and '"Sum\\x1b[2J" is not an input' in str(raised.value)


@pytest.fixture
def german_numbers():
    """The process in a locale whose decimal point is a comma, as a notebook may set it."""
    import locale
    before = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
    except locale.Error:
        pytest.fail("no German locale: scripts/install-deps.sh generates de_DE.UTF-8")
    assert locale.localeconv()["decimal_point"] == ","
    yield
    locale.setlocale(locale.LC_ALL, before)


def test_default_texts_are_read_whatever_the_locale(shaper3, german_numbers):
    control = np.array([0.0, 0.125, 0.6, 0.75, 1.0], dtype=np.float32)
    out = qn.load(shaper3).make().process({"control": control})["Output"]
    # The corners' default texts "0", "2.5", "5.0", "7.5", "10" read as volts, commas or not.
    expected = curve_samples(SHAPER, control, [0.0, 0.25, 0.5, 0.75, 1.0])
    np.testing.assert_array_equal(out, expected)


@pytest.mark.parametrize("isolated", [False, True])
def test_an_exception_its_framework_stopped_raises_naming_the_call(test_plugins, isolated):
    # qn_test_chatty: Out = In + Offset; Fault 1001 throws std::out_of_range from process.
    with qn.load(test_plugins / "qn_test_chatty.so", isolated=isolated) as plugin:
        instance = plugin.make(rate=1000)
        with pytest.raises(qn.PluginError) as raised:  # the module's doing, not the caller's
            instance.process({"In": np.zeros(4, np.float32), "Fault": 1001})
        assert str(raised.value) == (
            'the plug-in threw an exception of type std::out_of_range ("fault 1001 asked for '
            'it") in a process call, which its framework caught at the C boundary: the call did '
            "not finish its work")
        # The instance lives on; its next call is answered as ever.
        out = instance.process({"In": np.full(3, 0.5, np.float32), "Fault": 0})["Out"]
        np.testing.assert_array_equal(out, np.float32(0.5) + np.float32(0.25))


@pytest.mark.parametrize("isolated", [False, True])
def test_an_exception_stopped_in_plug_close_raises_from_close(test_plugins, isolated):
    # Fault 1007 throws std::logic_error from the module's close.
    with qn.load(test_plugins / "qn_test_chatty.so", isolated=isolated) as plugin:
        instance = plugin.make(rate=1000)
        instance.process({"In": np.zeros(4, np.float32), "Fault": 1007})
        with pytest.raises(qn.PluginError, match=r'std::logic_error \("close refused"\) in '
                                                 r"plugClose"):
            instance.close()


def test_a_module_that_calls_exit_in_python_s_process_fails_the_script(test_plugins):
    # Fault 1003 calls exit(0) in process: the script must not end as if it had succeeded.
    script = ("import numpy as np, qn\n"
              f"i = qn.load({str(test_plugins / 'qn_test_chatty.so')!r}).make(rate=1000)\n"
              "i.process({'In': np.zeros(4, np.float32), 'Fault': 1003})\n"
              "print('after the call')\n")
    ended = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                           timeout=120)
    assert ended.returncode == 1
    assert "after the call" not in ended.stdout
    assert ("qn: the plug-in ended the process with exit(0) in process; a module in Python's "
            "process ends Python with it (isolated mode keeps it apart)") in ended.stderr
