/*
 * Turns Python arguments into the values qnhost takes, judging each argument first by kind and
 * then by range. wrongKind and outOfRange throw the two faults. The predicates isBool, isText,
 * isRealNumber and isWhole decide the kind before asDouble or asWhole convert the value. Values
 * given appear in messages through shortText, so a long number stays short. pinValueOf hands its
 * number back to qnhost as text, so that a value pin is range-checked the way qnhost reads a
 * value.
 */
#include "arguments.h"

#include <cmath>

#include "errors.h"
#include "session/run_limits.h"
#include "session/volts.h"
#include "text/printable_text.h"

namespace qnpy {

namespace {

[[noreturn]] void wrongKind(const std::string& message) {
    throw Error(Fault::kArgumentType, message);
}

[[noreturn]] void outOfRange(const std::string& message) {
    throw Error(Fault::kArgument, message);
}

std::string named(const qnhost::PinInfo& pin) {
    return "pin " + qnhost::quotedText(pin.name);
}

// Covers Python's bool and any numpy array of dtype bool, so that True or a bool array is never
// read as the whole number 1.
bool isBool(py::handle value) {
    return PyBool_Check(value.ptr()) ||
           (py::isinstance<py::array>(value) &&
            py::array(py::reinterpret_borrow<py::object>(value)).dtype().kind() == 'b');
}

// bytes and bytearray count as text, which stops streamInputOf from reading them through the
// buffer protocol as arrays of bytes.
bool isText(py::handle value) {
    return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
           PyByteArray_Check(value.ptr());
}

// A number in the Python sense: an int, a float, a numpy number, a 0-d array; not a bool and
// not a complex.
bool isRealNumber(py::handle value) {
    if (isBool(value) || isText(value) || PyComplex_Check(value.ptr())) {
        return false;
    }
    if (py::isinstance<py::array>(value)) {
        const py::array array = py::reinterpret_borrow<py::array>(value);
        return array.ndim() == 0 && (array.dtype().kind() == 'f' || array.dtype().kind() == 'i' ||
                                     array.dtype().kind() == 'u');
    }
    return PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
           PyObject_HasAttrString(value.ptr(), "__float__") != 0;
}

// The value as a double; nothing for an int too large for one.
std::optional<double> asDouble(py::handle value) {
    const double number = PyFloat_AsDouble(value.ptr());
    // PyFloat_AsDouble signals failure as -1.0 with an exception set. Only OverflowError, as for
    // 10**400, becomes nothing, so the caller reports a range error; any other error propagates to
    // Python unchanged.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError) == 0) {
            throw py::error_already_set();
        }
        PyErr_Clear();
        return std::nullopt;
    }
    return number;
}

// A whole number as a long long; nothing when it does not fit one.
std::optional<long long> asWhole(py::handle value) {
    // PyNumber_Index returns a new reference, which reinterpret_steal takes over. It fails for
    // anything without __index__, such as 3.0.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) {
        return std::nullopt;
    }
    return number;
}

bool isWhole(py::handle value) {
    // bool is an int in Python but is left out, and a float has no __index__, so 3.0 is not whole.
    return !isBool(value) && !isText(value) && PyIndex_Check(value.ptr()) != 0;
}

// A number's text for a message: shortened when it runs long.
std::string shortText(py::handle value) {
    std::string said = py::str(value);
    // 10**30 has 31 digits, so it shows as 100000000000... (31 characters).
    if (said.size() > 24) {
        said = said.substr(0, 12) + "... (" + std::to_string(said.size()) + " characters)";
    }
    return said;
}

std::string integerArrayAdvice(const py::dtype& type) {
    // int16 gives 16 bits and the advice samples / 2**15, the full scale of signed PCM; uint8 gets
    // its own offset advice, and wider unsigned types get none.
    const auto bits = std::to_string(type.itemsize() * 8);
    const std::string kind = type.kind() == 'u' ? "uint" + bits : "int" + bits;
    std::string advice = "qn takes float samples (1.0 is 10 volts), not " + kind + " arrays";
    if (type.kind() == 'i') {
        advice += "; for PCM samples give samples / 2**" + std::to_string(type.itemsize() * 8 - 1) +
                  " (as sound-file readers scale them)";
    } else if (type.itemsize() == 1) {
        advice += "; for 8-bit PCM samples give (samples - 128) / 128";
    }
    return advice;
}

}  // namespace

FloatArray zeroSamples(int64_t count) {
    // Looked up once, and kept for the life of the interpreter.
    static PyObject* const zeros =
        py::module_::import("numpy").attr("zeros").cast<py::object>().release().ptr();
    // The same as numpy.zeros(count, "float32"); release() keeps the cached function's reference
    // from ever being dropped.
    return py::reinterpret_borrow<py::object>(zeros)(count, "float32").cast<FloatArray>();
}

py::object text(const std::string& bytes) {
    // surrogateescape maps each byte that is no UTF-8 to a lone surrogate, for example 0xff to
    // U+DCFF, which bytesOf maps back.
    PyObject* decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                             "surrogateescape");
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(decoded);
}

std::string bytesOf(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr())) {
        wrongKind(std::string(what) + " must be text, not " + typeName(value));
    }
    // surrogateescape turns U+DC80 to U+DCFF back into their bytes; any other lone surrogate fails
    // to encode, and that UnicodeEncodeError reaches the caller.
    PyObject* encoded = PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape");
    if (encoded == nullptr) {
        throw py::error_already_set();
    }
    return std::string(py::reinterpret_steal<py::bytes>(encoded));
}

float sampleRateOf(py::handle rate) {
    if (!isRealNumber(rate)) {
        wrongKind("rate must be a number of samples per second, not " + typeName(rate));
    }
    const std::optional<double> value = asDouble(rate);
    // NaN fails every comparison, so isfinite is what refuses it and infinity; an int beyond
    // double range arrives as nothing.
    if (!value || !std::isfinite(*value) || *value < 1.0 || *value > qnhost::kMostSampleRate) {
        outOfRange("rate " + shortText(rate) + " is out of range (1 to " +
                   std::to_string(qnhost::kMostSampleRate) + " samples per second)");
    }
    return static_cast<float>(*value);
}

int32_t blockSizeOf(py::handle block, const char* what) {
    if (!isWhole(block)) {
        wrongKind(std::string(what) + " must be a whole number of samples, not " + typeName(block));
    }
    const std::optional<long long> value = asWhole(block);
    // A block of 0 is refused, and so is one above 1 << 20 (1048576). An int too large for long
    // long gets the same message.
    if (!value || *value < 1 || *value > qnhost::kMostBlockSize) {
        outOfRange(std::string(what) + " " + shortText(block) + " is out of range (1 to " +
                   std::to_string(qnhost::kMostBlockSize) + " samples)");
    }
    return static_cast<int32_t>(*value);
}

std::optional<int64_t> framesOf(py::handle frames) {
    if (frames.is_none()) {
        return std::nullopt;
    }
    if (!isWhole(frames)) {
        wrongKind("frames must be a whole number, not " + typeName(frames));
    }
    const std::optional<long long> value = asWhole(frames);
    if (!value || *value < 0 || *value > qnhost::kMostRunFrames) {
        outOfRange("frames=" + shortText(frames) + " is out of range (0 to " +
                   std::to_string(qnhost::kMostRunFrames) + ")");
    }
    return *value;
}

PlugState plugStateOf(py::handle state) {
    // A str is matched by name, and one_shot is taken as well as oneShot; an unknown name falls
    // through to the range error at the end.
    if (PyUnicode_Check(state.ptr())) {
        const std::string name = state.cast<std::string>();
        if (name == "idle") {
            return idle;
        }
        if (name == "oneShot" || name == "one_shot") {
            return oneShot;
        }
        if (name == "streaming") {
            return streaming;
        }
    } else if (isWhole(state)) {
        const std::optional<long long> value = asWhole(state);
        if (value && *value >= idle && *value <= streaming) {
            return static_cast<PlugState>(*value);
        }
    } else {
        wrongKind("a plug state is a qn.PlugState, 0 to 2, or its name, not " + typeName(state));
    }
    outOfRange("state " + shortText(py::repr(state)) +
               " is no plug state: give 0, 1 or 2 (qn.PlugState), or \"idle\", \"oneShot\" or "
               "\"streaming\"");
}

InputValue streamInputOf(const qnhost::PinInfo& pin, py::handle value) {
    const std::string what = named(pin);
    if (isRealNumber(value)) {
        const std::optional<double> volts = asDouble(value);
        // NaN gets a message of its own because it is no number; infinity and ints beyond double
        // range fall into the range check below.
        if (volts && std::isnan(*volts)) {
            outOfRange(what + ": " + shortText(value) + " is not a number of volts");
        }
        if (!volts || std::fabs(*volts) > qnhost::kMostVolts) {
            outOfRange(what + ": " + shortText(value) +
                       " volts is out of range (at most 1e6 either way)");
        }
        return {std::nullopt, qnhost::voltsToSample(*volts)};
    }
    const std::string kinds = " takes an array of samples or a number of volts, not ";
    // Bools, texts and complex numbers outside an ndarray are refused by kind; a bool or complex
    // ndarray goes on to the dtype check instead.
    if (!py::isinstance<py::array>(value) &&
        (isBool(value) || isText(value) || PyComplex_Check(value.ptr()))) {
        wrongKind(what + kinds + typeName(value));
    }
    // What carries an element type of its own (a numpy array, a buffer, an object that makes
    // itself an array) is judged by it; a list of numbers is numbers.
    py::object candidate = py::reinterpret_borrow<py::object>(value);
    if (!py::isinstance<py::array>(value) &&
        (PyObject_CheckBuffer(value.ptr()) != 0 || py::hasattr(value, "__array__") ||
         py::hasattr(value, "__array_interface__"))) {
        candidate = py::array::ensure(value);
        if (!candidate) {
            wrongKind(what + kinds + typeName(value));
        }
    }
    if (py::isinstance<py::array>(candidate)) {
        const py::dtype type = py::reinterpret_borrow<py::array>(candidate).dtype();
        // Integer arrays are refused with advice rather than cast, since forcecast would turn
        // 32767 into the sample 32767.0, which is 327670 volts.
        if (type.kind() == 'i' || type.kind() == 'u') {
            wrongKind(what + ": " + integerArrayAdvice(type));
        }
        if (type.kind() != 'f') {
            wrongKind(what + " takes float samples, not an array of dtype " +
                      std::string(py::str(py::object(type))));
        }
    }
    // forcecast turns a list of numbers or a float64 array into float32, and c_style makes the
    // result contiguous. A list of texts cannot convert and gives a null array.
    FloatArray samples = FloatArray::ensure(candidate);
    if (!samples || samples.ndim() == 0) {
        wrongKind(what + kinds + typeName(value));
    }
    if (samples.ndim() != 1) {
        outOfRange(what + ": the array has " + std::to_string(samples.ndim()) +
                   " dimensions; give one row of samples");
    }
    return {std::move(samples), 0.0f};
}

qnhost::PinValue pinValueOf(const qnhost::PinInfo& pin, py::handle value) {
    // A pin that takes no value at all says so first, whatever it was given.
    static_cast<void>(reporting(
        Fault::kArgument, [&] { return qnhost::PluginSession::requireValue(pin, "0", "inputs"); }));
    const std::string named =
        "inputs: " + qnhost::datatypeName(pin.datatype) + " pin " + qnhost::quotedText(pin.name);
    // A 0-d array counts as a real number but is refused here too; a list or tuple is refused as
    // well, and the message calls it an array.
    if (!isRealNumber(value) || py::isinstance<py::array>(value)) {
        const bool array = py::isinstance<py::array>(value) || PyList_Check(value.ptr()) ||
                           PyTuple_Check(value.ptr());
        wrongKind(named + " takes " + qnhost::valueRange(pin.datatype) + ", not " +
                  (array ? "an array" : typeName(value)));
    }
    std::string said;
    // Whole numbers go as their exact decimal digits through __index__, so numpy.int64(7) becomes
    // 7 and a large int loses no digits to a double.
    if (isWhole(value)) {
        said = py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
    } else if (const std::optional<double> number = asDouble(value)) {
        said = py::repr(py::float_(*number));  // the shortest text that reads back the same
    }
    // Empty text means a real number whose double overflowed. A text of more than 48 characters,
    // such as the 61 digits of 2**200, is refused before qnhost parses it.
    if (said.empty() || said.size() > 48) {
        outOfRange("inputs: " + shortText(value) + " is no value for " +
                   qnhost::datatypeName(pin.datatype) + " pin " + qnhost::quotedText(pin.name) +
                   ", which takes " + qnhost::valueRange(pin.datatype));
    }
    // The text is read as qnhost reads a value given as text, so the same range and datatype rules
    // apply.
    return reporting(Fault::kArgument,
                     [&] { return qnhost::PluginSession::requireValue(pin, said, "inputs"); });
}

}  // namespace qnpy
