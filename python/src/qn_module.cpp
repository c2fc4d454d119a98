// qn._qn: plug-ins and instances for Python, over the host library. The Python package wraps
// these in its own classes, which also run them in a child process on request.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>

#include "array_io.h"
#include "pin_value.h"
#include "plugin_library.h"
#include "session/instance_stream.h"
#include "session/plugin_session.h"
#include "session/run_limits.h"
#include "session/volts.h"
#include "text/printable_text.h"

namespace py = pybind11;

namespace qnpy {

namespace {

// Texts of a module are bytes; those that are no UTF-8 survive the round trip through Python
// as lone surrogates, so a pin name handed back finds its pin.
py::object text(const std::string& bytes) {
    PyObject* decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                             "surrogateescape");
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(decoded);
}

std::string bytesOf(py::handle value, const char* what) {
    if (!py::isinstance<py::str>(value)) {
        throw py::type_error(std::string(what) + " must be text, not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    }
    PyObject* encoded = PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape");
    if (encoded == nullptr) {
        throw py::error_already_set();
    }
    const auto bytes = py::reinterpret_steal<py::bytes>(encoded);
    return std::string(bytes);
}

py::dict describePin(const qnhost::PinInfo& pin) {
    py::dict entry;
    entry["name"] = text(pin.name);
    entry["index"] = pin.index;
    entry["slot"] = pin.slot >= 0 ? py::object(py::int_(pin.slot)) : py::none();
    entry["direction"] = pin.direction == pinOutput ? "output" : "input";
    entry["datatype"] = qnhost::datatypeName(pin.datatype);
    entry["default"] = pin.defaultText ? text(*pin.defaultText) : py::none();
    return entry;
}

PlugState plugStateOf(py::handle state) {
    if (py::isinstance<py::str>(state)) {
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
    } else if (py::isinstance<py::int_>(state) && !py::isinstance<py::bool_>(state)) {
        const long long value = state.cast<long long>();
        if (value >= idle && value <= streaming) {
            return static_cast<PlugState>(value);
        }
    }
    throw qnhost::HostError("state " + std::string(py::str(py::repr(state))) +
                            " is no plug state: give 0, 1 or 2, or \"idle\", \"oneShot\" or "
                            "\"streaming\"");
}

class Plugin {
  public:
    explicit Plugin(const std::string& path) : session(qnhost::PluginSession::open(path)) {}

    std::shared_ptr<const qnhost::PluginSession> session;
};

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

class Instance {
  public:
    Instance(const Plugin& plugin, double rate, int32_t block)
        : session(plugin.session), sampleRate(rate) {
        if (!std::isfinite(rate) || rate < 1.0 || rate > qnhost::kMostSampleRate) {
            throw qnhost::HostError(
                "rate " + std::string(py::str(py::float_(rate))) + " is out of range (1 to " +
                std::to_string(qnhost::kMostSampleRate) + " samples per second)");
        }
        if (block < 1 || block > qnhost::kMostBlockSize) {
            throw qnhost::HostError("block " + std::to_string(block) + " is out of range (1 to " +
                                    std::to_string(qnhost::kMostBlockSize) + " samples)");
        }
        stream =
            std::make_unique<qnhost::InstanceStream>(session->openInstance(rate, block), block);
    }

    py::dict process(const py::object& inputs, const py::object& framesArgument) {
        if (session->outputs().empty()) {
            throw qnhost::HostError(session->label() + " has no output pin");
        }
        qnhost::StreamRun plan;
        ArrayIo io;
        std::vector<FloatArray> keep;  // the arrays the run reads, alive until it ends
        std::set<int32_t> given;
        std::optional<int64_t> length;
        std::string lengthFrom;
        if (!inputs.is_none()) {
            if (!py::isinstance<py::dict>(inputs)) {
                throw py::type_error("inputs must be a dict of pin names to arrays or numbers");
            }
            for (const auto& [key, value] : inputs.cast<py::dict>()) {
                const std::string argument = bytesOf(key, "a pin name");
                const qnhost::PinInfo& pin = session->findPin(argument);
                if (pin.direction != pinInput || pin.slot < 0) {
                    throw qnhost::HostError(qnhost::quotedText(argument) + ": pin " +
                                            qnhost::quotedText(pin.name) + " is not an input");
                }
                if (!given.insert(pin.index).second) {
                    throw qnhost::HostError("the inputs name pin " + qnhost::quotedText(pin.name) +
                                            " twice");
                }
                if (pin.datatype != sampleStream) {
                    plan.held.push_back({pin.slot, 0.0f, pinValue(pin, value)});
                    continue;
                }
                if (isNumber(value)) {
                    plan.held.push_back({pin.slot, heldSample(pin, value), std::nullopt});
                    continue;
                }
                FloatArray samples = FloatArray::ensure(value);
                if (!samples) {
                    throw py::type_error("pin " + qnhost::quotedText(pin.name) +
                                         ": give an array of samples or a number of volts");
                }
                if (samples.ndim() != 1) {
                    throw qnhost::HostError("pin " + qnhost::quotedText(pin.name) +
                                            ": the array has " + std::to_string(samples.ndim()) +
                                            " dimensions; give one row of samples");
                }
                const auto size = static_cast<int64_t>(samples.shape(0));
                if (length && *length != size) {
                    throw qnhost::HostError("pin " + qnhost::quotedText(pin.name) + " gets " +
                                            std::to_string(size) + " samples but pin " +
                                            qnhost::quotedText(lengthFrom) + " " +
                                            std::to_string(*length));
                }
                length = size;
                lengthFrom = pin.name;
                plan.streamed.push_back(pin.slot);
                // A read-only array (bytes, a read-only memory map) is never handed to the
                // module: it may write into its input blocks.
                io.streamInput(pin.slot, samples.data(), samples.writeable());
                keep.push_back(std::move(samples));
            }
        }
        for (const qnhost::PinInfo* pin : session->inputs()) {
            if (given.count(pin->index) != 0) {
                continue;
            }
            // As qnhost process holds them: a value pin at its default value, every other
            // input (a pin of a datatype without storage too) at its default volts.
            if (instance().holdsValue(pin->slot)) {
                plan.held.push_back({pin->slot, 0.0f, defaultValue(*pin)});
            } else {
                plan.held.push_back(
                    {pin->slot, qnhost::voltsToSample(qnhost::PluginSession::defaultVolts(*pin)),
                     std::nullopt});
            }
        }
        plan.frames = framesOf(framesArgument, length, lengthFrom);

        py::dict outputs;
        for (const qnhost::PinInfo* pin : session->outputs()) {
            FloatArray samples(static_cast<py::ssize_t>(plan.frames));
            io.collectOutput(pin->slot, samples.mutable_data());
            py::object name = text(pin->name);
            if (outputs.contains(name)) {
                name = py::str("#" + std::to_string(pin->index));
            }
            outputs[name] = std::move(samples);
        }
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> one(busy);
            stream->run(plan, io);
        }
        return outputs;
    }

    void sendStatus(const py::object& pinName, const py::object& state) {
        const qnhost::PinInfo& pin = session->findPin(bytesOf(pinName, "a pin name"));
        if (pin.slot < 0) {
            throw qnhost::HostError("pin " + qnhost::quotedText(pin.name) + " has no pin slot");
        }
        const PlugState plugState = plugStateOf(state);
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> one(busy);
        stream->sendStatus(pin.slot, plugState);
    }

    py::object announced(const py::object& pinName) const {
        const qnhost::PinInfo& pin = session->findPin(bytesOf(pinName, "a pin name"));
        const std::optional<PlugState> state = pin.slot >= 0 && stream->alive()
                                                   ? stream->module().announcedState(pin.slot)
                                                   : std::nullopt;
        return state ? py::object(py::int_(*state)) : py::none();
    }

    void close() {
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> one(busy);
        stream->close();
    }

    bool closed() const noexcept { return !stream->alive(); }
    bool sleeping() const { return stream->alive() && stream->module().sleeping(); }
    double rate() const noexcept { return sampleRate; }
    int32_t block() const noexcept { return stream->blockSize(); }
    int32_t clock() const { return stream->alive() ? stream->module().getSampleClock() : 0; }

  private:
    static bool isNumber(py::handle value) {
        if (py::isinstance<py::bool_>(value)) {
            return false;
        }
        if (py::isinstance<py::array>(value)) {
            return false;
        }
        return PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) ||
               PyObject_HasAttrString(value.ptr(), "__float__") != 0;
    }

    static float heldSample(const qnhost::PinInfo& pin, py::handle value) {
        const double volts = value.cast<double>();
        const std::string what = "pin " + qnhost::quotedText(pin.name);
        if (!std::isfinite(volts)) {
            throw qnhost::HostError(what + ": " + std::string(py::str(value)) +
                                    " is not a number of volts");
        }
        if (std::fabs(volts) > qnhost::kMostVolts) {
            throw qnhost::HostError(what + ": " + std::string(py::str(value)) +
                                    " volts is out of range (at most 1e6 either way)");
        }
        return qnhost::voltsToSample(volts);
    }

    // A number for a value pin, read as its datatype from its text, as qnhost reads one; the
    // same messages for what is no such value and for pins that take none.
    static qnhost::PinValue pinValue(const qnhost::PinInfo& pin, py::handle value) {
        const std::string text =
            isNumber(value) ? std::string(py::str(value)) : std::string(py::str(py::repr(value)));
        return qnhost::PluginSession::requireValue(pin, text, "inputs");
    }

    // A value pin's default text read as its datatype, or its zero, as the host writes at open.
    static qnhost::PinValue defaultValue(const qnhost::PinInfo& pin) {
        return qnhost::PluginSession::defaultValue(pin).value_or(*qnhost::zeroValue(pin.datatype));
    }

    static int64_t framesOf(const py::object& frames, std::optional<int64_t> length,
                            const std::string& lengthFrom) {
        if (frames.is_none()) {
            if (!length) {
                throw qnhost::HostError("no input is an array: give frames= for how long to run");
            }
            return *length;
        }
        if (!py::isinstance<py::int_>(py::reinterpret_borrow<py::object>(frames)) &&
            !PyIndex_Check(frames.ptr())) {
            throw py::type_error("frames must be a whole number");
        }
        const auto count = frames.cast<long long>();
        if (count < 0 || count > qnhost::kMostRunFrames) {
            throw qnhost::HostError("frames=" + std::to_string(count) + " is out of range (0 to " +
                                    std::to_string(qnhost::kMostRunFrames) + ")");
        }
        if (length && *length != count) {
            throw qnhost::HostError("frames=" + std::to_string(count) + " but pin " +
                                    qnhost::quotedText(lengthFrom) + " gets " +
                                    std::to_string(*length) + " samples");
        }
        return count;
    }

    qnhost::HostedModule& instance() const { return stream->module(); }

    std::shared_ptr<const qnhost::PluginSession> session;
    std::unique_ptr<qnhost::InstanceStream> stream;
    double sampleRate = 0.0;
    std::mutex busy;
};

}  // namespace

}  // namespace qnpy

PYBIND11_MODULE(_qn, m) {
    using qnpy::Instance;
    using qnpy::Plugin;
    m.doc() = "Plug-ins and instances over the host library; see the qn package";
    py::register_exception<qnhost::HostError>(m, "QnError");

    py::class_<Plugin>(m, "Plugin")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def_property_readonly("path", [](const Plugin& p) { return p.session->path(); })
        .def_property_readonly("name",
                               [](const Plugin& p) { return qnpy::text(p.session->texts().name); })
        .def_property_readonly("id",
                               [](const Plugin& p) { return qnpy::text(p.session->texts().id); })
        .def_property_readonly("about",
                               [](const Plugin& p) { return qnpy::text(p.session->texts().about); })
        .def_property_readonly("label",
                               [](const Plugin& p) { return qnpy::text(p.session->label()); })
        .def_property_readonly("framework_version",
                               [](const Plugin& p) { return p.session->texts().frameworkVersion; })
        .def("pin_table", [](const Plugin& p) {
            py::list pins;
            for (const qnhost::PinInfo& pin : p.session->pins()) {
                pins.append(qnpy::describePin(pin));
            }
            return pins;
        });

    py::class_<Instance>(m, "Instance")
        .def(py::init<const Plugin&, double, int32_t>(), py::arg("plugin"), py::arg("rate"),
             py::arg("block"))
        .def("process", &Instance::process, py::arg("inputs"), py::arg("frames") = py::none())
        .def("send_status", &Instance::sendStatus, py::arg("pin"), py::arg("state"))
        .def("announced", &Instance::announced, py::arg("pin"))
        .def("close", &Instance::close)
        .def_property_readonly("sleeping", &Instance::sleeping)
        .def_property_readonly("closed", &Instance::closed)
        .def_property_readonly("rate", &Instance::rate)
        .def_property_readonly("block", &Instance::block)
        .def_property_readonly("clock", &Instance::clock);
}
