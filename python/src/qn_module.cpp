// qn._qn: plug-ins and instances for Python, over the host library. The Python package wraps
// these in its own classes, which also run them in a child process on request.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "arguments.h"
#include "errors.h"
#include "exit_watch.h"
#include "instance.h"
#include "interrupt_watch.h"
#include "session/plugin_session.h"
#include "session/run_limits.h"

namespace py = pybind11;

namespace qnpy {

namespace {

// Builds one pin's dictionary: a negative slot becomes None, any direction other than pinOutput
// reads as "input", and a pin without default text gets None for "default".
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

class Plugin {
  public:
    // Opening goes through reporting with the load fault kind, so a path that cannot be opened is
    // reported as a load failure while the object is being built.
    explicit Plugin(const std::string& path)
        : session(reporting(Fault::kLoad, [&] { return qnhost::PluginSession::open(path); })) {}

    // One dictionary per pin, in the order session->pins() gives them.
    py::list pinTable() const {
        py::list pins;
        for (const qnhost::PinInfo& pin : session->pins()) {
            pins.append(describePin(pin));
        }
        return pins;
    }

    // For each input whose default text no host can read: its description number and what a
    // host does instead.
    py::list unreadableDefaults() const {
        // Inputs whose default reads are left out, so an empty list means every default can be
        // read.
        py::list found;
        for (const qnhost::PinInfo& pin : session->pins()) {
            if (const std::optional<std::string> why =
                    qnhost::PluginSession::unreadableDefault(pin)) {
                found.append(py::make_tuple(pin.index, text(*why)));
            }
        }
        return found;
    }

    int32_t findPin(const py::object& name) const {
        // The name is converted before reporting is entered, so a name that is not text fails the
        // conversion rather than being reported as an argument fault.
        const std::string argument = bytesOf(name, "a pin name");
        // Only the found pin's index is returned; a failed lookup is reported with the argument
        // fault kind.
        return reporting(Fault::kArgument, [&] { return session->findPin(argument).index; });
    }

    // Rate, block and max block reach Instance as the Python objects given, unconverted here.
    std::unique_ptr<Instance> make(const py::object& rate, const py::object& block,
                                   const py::object& maxBlock) const {
        // The Instance gets the same shared session pointer this Plugin holds.
        return std::make_unique<Instance>(session, rate, block, maxBlock);
    }

    // Pointer to const, shared with every Instance that make creates.
    std::shared_ptr<const qnhost::PluginSession> session;
};

}  // namespace

}  // namespace qnpy

// On import, the error registration and the two watches run before any constant or class is added
// to the module.
PYBIND11_MODULE(_qn, m) {
    using qnpy::Instance;
    using qnpy::Plugin;
    m.doc() = "Plug-ins and instances over the host library; the qn package wraps them";
    qnpy::registerErrors();
    qnpy::InterruptWatch::noteMainThread();
    qnpy::watchModuleExits();
    // The host library's upper limits, exported as plain module constants.
    m.attr("MOST_SAMPLE_RATE") = qnhost::kMostSampleRate;
    m.attr("MOST_BLOCK_SIZE") = qnhost::kMostBlockSize;
    m.attr("MOST_RUN_FRAMES") = qnhost::kMostRunFrames;

    // Path and framework_version come from the session as they are; name, id, about and label pass
    // through text first.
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
        .def("pin_table", &Plugin::pinTable)
        .def("unreadable_defaults", &Plugin::unreadableDefaults)
        .def("find_pin", &Plugin::findPin, py::arg("name"))
        .def("make", &Plugin::make, py::arg("rate"), py::arg("block"), py::arg("max_block"));

    // No constructor is bound, so from Python an Instance can only come from Plugin.make; process
    // takes frames as None unless given.
    py::class_<Instance>(m, "Instance")
        .def("process", &Instance::process, py::arg("inputs"), py::arg("frames") = py::none())
        .def("send_status", &Instance::sendStatus, py::arg("pin"), py::arg("state"))
        .def("announced", &Instance::announced, py::arg("pin"))
        .def("close", &Instance::close)
        .def("reset", &Instance::reset)
        .def_property_readonly("sleeping", &Instance::sleeping)
        .def_property_readonly("closed", &Instance::closed)
        .def_property("rate", &Instance::rate, &Instance::setRate)
        .def_property("block", &Instance::block, &Instance::setBlock)
        .def_property_readonly("max_block", &Instance::maxBlock)
        .def_property_readonly("clock", &Instance::clock)
        .def_property_readonly("samples", &Instance::samples);
}
