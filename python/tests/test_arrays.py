"""The caller's arrays: whatever their kind, a run reads the same samples from them, and memory
the caller gave no write access to is never handed to the module. The fixture scratch_input
doubles its input and overwrites every input sample it read with -1."""

import mmap

import numpy as np
import pytest

import qn

SAMPLES = np.linspace(-1, 1, 1000, dtype=np.float32)


def from_bytes(tmp_path):
    data = SAMPLES.tobytes()
    return np.frombuffer(data, dtype=np.float32), lambda: data == SAMPLES.tobytes()


def read_only_npy_map(tmp_path):
    path = tmp_path / "in.npy"
    np.save(path, SAMPLES)
    before = path.read_bytes()
    return np.load(path, mmap_mode="r"), lambda: path.read_bytes() == before


def read_only_mmap(tmp_path):
    # A page mapped without write permission: a write through it ends the process.
    path = tmp_path / "in.raw"
    path.write_bytes(SAMPLES.tobytes())
    with open(path, "rb") as file:
        pages = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    return np.frombuffer(pages, dtype=np.float32), lambda: path.read_bytes() == SAMPLES.tobytes()


def flagged_read_only(tmp_path):
    array = SAMPLES.copy()
    array.flags.writeable = False
    return array, lambda: np.array_equal(array, SAMPLES)


def unaligned(tmp_path):
    # float32 one byte off its alignment: numpy hands it over as it lies.
    storage = bytearray(SAMPLES.nbytes + 1)
    array = np.ndarray(SAMPLES.shape, np.float32, buffer=storage, offset=1)
    array[:] = SAMPLES
    return array, lambda: np.array_equal(array, SAMPLES)


def writable_layout(convert):
    def make(tmp_path):
        array = convert(SAMPLES.copy())
        before = array.copy()
        return array, lambda: np.array_equal(array, before)
    make.__name__ = convert.__name__
    return make


def reversed_view(array):
    return array[::-1].copy()[::-1]


def every_other(array):
    return np.stack([array, -array], axis=1)[:, 0]


def float64(array):
    return array.astype(np.float64)


def big_endian(array):
    return array.astype(">f4")


# Read-only memory, and arrays of other layouts, which are converted before the run: the
# module gets copies of all of them.
ARRAYS = [from_bytes, read_only_npy_map, read_only_mmap, flagged_read_only, unaligned,
          writable_layout(reversed_view), writable_layout(every_other),
          writable_layout(float64), writable_layout(big_endian)]


@pytest.mark.parametrize("make", ARRAYS, ids=lambda make: make.__name__)
@pytest.mark.parametrize("isolated, block", [(False, 1), (False, 4096), (True, 97)])
def test_every_array_gives_its_samples_and_only_what_may_be_written_is(
        test_plugins, tmp_path, make, isolated, block):
    array, unchanged = make(tmp_path)
    plugin = qn.load(test_plugins / "qn_test_scratch_input.so", isolated=isolated)
    out = plugin.make(block=block).process({"In": array})["Out"]
    np.testing.assert_array_equal(out, 2 * SAMPLES)
    assert unchanged()
    plugin.close()
