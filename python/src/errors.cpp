/*
 * Binds the binding's errors to the Python classes of qn._errors. Registration looks each class up
 * once and keeps an owned reference to it. The translator raises an Error as the class of its
 * Fault, and any other HostError as QnError.
 */
#include "errors.h"

#include <array>
#include <exception>

namespace qnpy {

namespace {

// The classes, by Fault, and QnError last; kept for the life of the interpreter.
std::array<PyObject*, 6> classes{};
// Index of QnError, sixth and last in the names, after the five Fault classes.
constexpr size_t kBase = 5;

PyObject* classFor(Fault fault) {
    return classes[static_cast<size_t>(fault)];
}

}  // namespace

std::string typeName(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__"));
}

void registerErrors() {
    const py::module_ errors = py::module_::import("qn._errors");
    constexpr std::array<const char*, 6> kNames{"PluginError",   "LoadError",         "ClosedError",
                                                "ArgumentError", "ArgumentTypeError", "QnError"};
    for (size_t i = 0; i < kNames.size(); ++i) {
        classes[i] = py::object(errors.attr(kNames[i])).release().ptr();
    }
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            std::rethrow_exception(thrown);
        } catch (const Error& error) {
            PyErr_SetString(classFor(error.fault()), error.what());
        } catch (const qnhost::HostError& error) {
            PyErr_SetString(classes[kBase], error.what());
        }
    });
}

}  // namespace qnpy
