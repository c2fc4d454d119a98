// What Python callers give qn, read the one way both of qn's modes read it: settings, pin
// names, held volts, values for value pins and arrays of samples. A value of the wrong kind
// is an Error of Fault::kArgumentType, one out of range Fault::kArgument; no message repeats
// the value given when it could be long (an array, a number of many digits).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "pin_value.h"
#include "session/plugin_session.h"

namespace qnpy {

namespace py = pybind11;

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// `count` float32 zeros, for an output: zeros where a module leaves it unwritten, not whatever
// the memory held. numpy's zeros come from fresh zero pages, so nothing is written twice.
FloatArray zeroSamples(int64_t count);

// Texts of a module are bytes; those that are no UTF-8 survive the round trip through Python
// as lone surrogates, so that a pin name handed back finds its pin.
py::object text(const std::string& bytes);
// A str argument as those bytes.
std::string bytesOf(py::handle value, const char* what);

// Samples per second: a real number (int, float, a numpy number), 1 to kMostSampleRate. The
// instance runs at it rounded to a float, as the ABI passes it.
float sampleRateOf(py::handle rate);
// Samples per process call: a whole number, 1 to kMostBlockSize.
int32_t blockSizeOf(py::handle block, const char* what);
// The run's length, when given: a whole number, 0 to kMostRunFrames.
std::optional<int64_t> framesOf(py::handle frames);
// A plug state: 0, 1, 2 (qn.PlugState) or "idle", "oneShot", "streaming".
PlugState plugStateOf(py::handle state);

// What an input of a run is given.
struct InputValue {
    std::optional<FloatArray> samples;  // an array: the input streams
    float heldSample = 0.0f;            // otherwise a number of volts, as a sample
};
// For a sample-stream input (or one of a datatype without storage): a one-dimensional array
// of float samples (a list of numbers too), or a number of volts. Integer arrays are refused:
// their scale is no business of a plug-in host's.
InputValue streamInputOf(const qnhost::PinInfo& pin, py::handle value);
// For a value pin: one number of its datatype, range-checked as qnhost reads one.
qnhost::PinValue pinValueOf(const qnhost::PinInfo& pin, py::handle value);

}  // namespace qnpy
