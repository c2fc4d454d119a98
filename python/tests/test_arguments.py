"""Every mistake a caller can make raises a class of qn's one hierarchy, with a message short
enough to read (no array repeated, no build hints); what the module did is a PluginError. The
same classes and messages in this process and isolated."""

import array
import re

import numpy as np
import pytest

import qn

SHAPER_PINS = 'DK_3BPShaper has no pin "zzz" \\(its pins: #0 "Control 0-10v", #1 "10"'
LONG = np.zeros(100_000)

# (what is done to (shaper instance, splitter instance), the class raised, its message)
CASES = [
    # Values a call cannot take.
    (lambda s, v: s.process({"zzz": 1}, 10), qn.ArgumentError, SHAPER_PINS),
    (lambda s, v: s.process({"output": 1}, 10), qn.ArgumentError,
     '"output": pin "Output" is not an input'),
    (lambda s, v: s.process({"con": 1, "Control 0-10v": 2}, 10), qn.ArgumentError,
     'name pin "Control 0-10v" twice'),
    (lambda s, v: s.process({"con": np.zeros(4), "10": np.zeros(5)}), qn.ArgumentError,
     'gets 5 samples but pin "Control'),
    (lambda s, v: s.process({"con": np.zeros(4)}, 5), qn.ArgumentError,
     'frames=5 but pin "Control 0-10v" gets 4 samples'),
    (lambda s, v: s.process({"con": 1}), qn.ArgumentError, "no input is an array: give frames="),
    (lambda s, v: s.process({"con": np.zeros((2, 2))}), qn.ArgumentError, "2 dimensions"),
    (lambda s, v: s.process({"con": float("nan")}, 4), qn.ArgumentError,
     "is not a number of volts"),
    (lambda s, v: s.process({"con": 2e6}, 4), qn.ArgumentError, "out of range"),
    (lambda s, v: s.process({"con": 10**400}, 4), qn.ArgumentError,
     r"pin \"Control 0-10v\": 1000000000.*\(401 characters\) volts is out of range"),
    (lambda s, v: s.process({}, -1), qn.ArgumentError, "out of range"),
    (lambda s, v: s.process({}, 2**70), qn.ArgumentError,
     "frames=1180591620717411303424 is out of range \\(0 to 1099511627776\\)"),
    (lambda s, v: s.send_status("control", 7), qn.ArgumentError, "no plug state"),
    (lambda s, v: v.process({"Steps": 32768}, 10), qn.ArgumentError,
     'inputs: "32768" is no value for int16Value pin "Steps", which takes a whole number from'
     ' -32768 to 32767'),
    (lambda s, v: v.process({"Shift": -1}, 10), qn.ArgumentError,
     '"-1" is no value for byteValue pin "Shift", which takes a whole number from 0'),
    (lambda s, v: v.process({"Count": 1.5}, 10), qn.ArgumentError,
     '"1.5" is no value for int32Value pin "Count"'),
    (lambda s, v: v.process({"Gain": 1e39}, 10), qn.ArgumentError,
     '"1e\\+39" is no value for floatValue pin "Gain"'),
    (lambda s, v: v.process({"Mark": 1}, 10), qn.ArgumentError,
     'pin "Mark" is of datatype 3, which holds no value a host could set'),
    (lambda s, v: setattr(s, "block", 513), qn.ArgumentError,
     "block 513 is more than this instance's pin blocks hold \\(512 samples\\): give make\\(\\) "
     "a max_block of at least 513"),
    (lambda s, v: setattr(s, "rate", 0), qn.ArgumentError,
     "rate 0 is out of range \\(1 to 1000000 samples per second\\)"),
    # Arguments of the wrong kind.
    (lambda s, v: s.process([("con", 1)], 1), qn.ArgumentTypeError,
     "inputs must be a mapping of pin names to arrays or numbers, not list"),
    (lambda s, v: s.process({1: 0.5}, 1), qn.ArgumentTypeError, "a pin name must be text, not int"),
    (lambda s, v: s.process({"con": 1}, 10.0), qn.ArgumentTypeError,
     "frames must be a whole number, not float"),
    (lambda s, v: s.process({"con": 1}, True), qn.ArgumentTypeError,
     "frames must be a whole number, not bool"),
    (lambda s, v: s.process({"con": "0.5"}, 1), qn.ArgumentTypeError,
     'pin "Control 0-10v" takes an array of samples or a number of volts, not str'),
    (lambda s, v: s.process({"con": True}, 1), qn.ArgumentTypeError,
     'pin "Control 0-10v" takes an array of samples or a number of volts, not bool'),
    (lambda s, v: s.process({"con": np.zeros(3, np.int16)}), qn.ArgumentTypeError,
     'pin "Control 0-10v": qn takes float samples \\(1.0 is 10 volts\\), not int16 arrays; for '
     "PCM samples give samples / 2\\*\\*15"),
    (lambda s, v: s.process({"con": np.zeros(3, np.uint8)}), qn.ArgumentTypeError,
     "not uint8 arrays; for 8-bit PCM samples give \\(samples - 128\\) / 128"),
    (lambda s, v: s.process({"con": array.array("h", [1, 2])}), qn.ArgumentTypeError,
     "not int16 arrays"),
    (lambda s, v: s.process({"con": None}, 1), qn.ArgumentTypeError,
     'pin "Control 0-10v" takes an array of samples or a number of volts, not NoneType'),
    (lambda s, v: s.process({"con": {0.5}}, 1), qn.ArgumentTypeError, "not set"),
    (lambda s, v: s.process({"con": np.zeros(3, complex)}), qn.ArgumentTypeError,
     "takes float samples, not an array of dtype complex128"),
    (lambda s, v: s.process({"con": np.zeros(3, bool)}), qn.ArgumentTypeError,
     "takes float samples, not an array of dtype bool"),
    (lambda s, v: v.process({"Gain": LONG}, 10), qn.ArgumentTypeError,
     'inputs: floatValue pin "Gain" takes a finite number within .*, not an array$'),
    (lambda s, v: v.process({"Steps": True}, 10), qn.ArgumentTypeError,
     'int16Value pin "Steps" takes a whole number from -32768 to 32767, not bool'),
    (lambda s, v: v.process({"Steps": "12"}, 10), qn.ArgumentTypeError,
     'int16Value pin "Steps" takes a whole number from -32768 to 32767, not str'),
    (lambda s, v: setattr(s, "rate", "48000"), qn.ArgumentTypeError,
     "rate must be a number of samples per second, not str"),
    (lambda s, v: setattr(s, "block", 256.0), qn.ArgumentTypeError,
     "block must be a whole number of samples, not float"),
    (lambda s, v: s.send_status("control", 1.5), qn.ArgumentTypeError,
     "a plug state is a qn.PlugState, 0 to 2, or its name, not float"),
]


@pytest.fixture(scope="module", params=[False, True], ids=["in-process", "isolated"])
def loaded(request, shaper3, test_plugins):
    shaper = qn.load(shaper3, isolated=request.param)
    splitter = qn.load(test_plugins / "qn_test_splitter.so", isolated=request.param)
    yield shaper, splitter
    shaper.close()
    splitter.close()


def raised_by(call):
    with pytest.raises(qn.QnError) as raised:
        call()
    return raised.value


@pytest.mark.parametrize("call, error_class, message", CASES)
def test_each_mistake_raises_its_class_with_a_short_message(loaded, call, error_class, message):
    shaper, splitter = loaded
    error = raised_by(lambda: call(shaper.make(), splitter.make()))
    assert type(error) is error_class
    assert isinstance(error, ValueError if error_class is qn.ArgumentError else TypeError)
    assert len(str(error)) < 240 and "pybind11" not in str(error)
    assert re.search(message, str(error)), str(error)


@pytest.mark.parametrize("settings, error_class, message", [
    ({"rate": "44100"}, qn.ArgumentTypeError, "rate must be a number of samples per second, not str"),
    ({"rate": True}, qn.ArgumentTypeError, "rate must be a number .*, not bool"),
    ({"block": 512.9}, qn.ArgumentTypeError, "block must be a whole number of samples, not float"),
    ({"rate": 0}, qn.ArgumentError, "rate 0 is out of range"),
    ({"rate": float("inf")}, qn.ArgumentError, "rate inf is out of range"),
    ({"block": 0}, qn.ArgumentError, "block 0 is out of range \\(1 to 1048576 samples\\)"),
    ({"block": 1 << 21}, qn.ArgumentError, "block 2097152 is out of range"),
    ({"block": 64, "max_block": 32}, qn.ArgumentError, "max_block 32 is less than block 64"),
])
def test_settings_are_numbers_in_range(loaded, settings, error_class, message):
    error = raised_by(lambda: loaded[0].make(**settings))
    assert type(error) is error_class
    assert re.search(message, str(error)), str(error)


def test_numbers_of_numpy_and_python_convert_and_report_what_runs(loaded):
    instance = loaded[0].make(rate=np.float64(44100.1), block=np.int64(64))
    # The ABI passes the rate as a float: the instance runs at that, and says so.
    assert (instance.rate, instance.block) == (float(np.float32(44100.1)), 64)
    assert type(instance.rate) is float and type(instance.block) is int
    out = instance.process({"con": [0.0, 0.5, 1.0], "10": np.float32(10.0)})["Output"]
    np.testing.assert_array_equal(out, np.array([0, 0.5, 1], np.float32))


def test_closed_is_closed_in_both_modes(shaper3, loaded):
    instance = loaded[0].make()
    instance.close()
    instance.close()  # again: nothing
    assert instance.closed
    assert type(raised_by(lambda: instance.process({"con": 1}, frames=1))) is qn.ClosedError
    with qn.load(shaper3, isolated=loaded[0].isolated) as plugin:
        kept = plugin.make()
    assert plugin.closed and kept.closed and repr(kept).endswith(", closed>")
    for call in [lambda: kept.process({"con": 1}, frames=1), plugin.make, lambda: kept.clock]:
        error = raised_by(call)
        assert type(error) is qn.ClosedError and "closed" in str(error), error
        assert isinstance(error, ValueError)


def test_load_errors(tmp_path, loaded):
    isolated = loaded[0].isolated
    assert type(raised_by(lambda: qn.load(tmp_path / "none.so", isolated=isolated))) is \
        qn.LoadError
    assert type(raised_by(lambda: qn.load(3))) is qn.ArgumentTypeError
    for timeout, error_class in [("1", qn.ArgumentTypeError), (0, qn.ArgumentError)]:
        error = raised_by(lambda: qn.load(tmp_path / "none.so", isolated=True, timeout=timeout))
        assert type(error) is error_class and "timeout" in str(error)


def test_the_module_s_doing_is_a_plugin_error(test_plugins, loaded):
    # 64 far-off calls queued in every process call: the queue's 1024 fill in the 17th block.
    plugin = qn.load(test_plugins / "qn_broken_floods_event_queue.so",
                     isolated=loaded[0].isolated)
    instance = plugin.make(block=512)
    np.testing.assert_array_equal(instance.process({"In": np.ones(512 * 16)})["Out"],
                                  np.ones(512 * 16))
    error = raised_by(lambda: instance.process({"In": np.ones(512)}))
    assert type(error) is qn.PluginError
    assert re.search("queued more than 1024 events .* in a process call", str(error))
    assert issubclass(qn.ModuleCrashed, qn.PluginError)
    assert issubclass(qn.ModuleTimeout, qn.PluginError)
    plugin.close()
