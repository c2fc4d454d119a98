// The errors qn raises, as the binding code throws them: each is one of the classes in
// qn/_errors.py, so that a caller tells the module's doing from a mistake of its own.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "host_error.h"

namespace qnpy {

namespace py = pybind11;

enum class Fault {
    kPlugin,        // what the module did (PluginError)
    kLoad,          // a file that is no plug-in this host can load (LoadError)
    kClosed,        // a closed instance or plug-in (ClosedError)
    kArgument,      // a value the call cannot take (ArgumentError, a ValueError)
    kArgumentType,  // an argument of the wrong kind (ArgumentTypeError, a TypeError)
};

class Error : public std::runtime_error {
  public:
    Error(Fault fault, const std::string& message) : std::runtime_error(message), kind(fault) {}
    Fault fault() const noexcept { return kind; }

  private:
    Fault kind;
};

// Runs `work`, raising a HostError it throws as an Error of `fault`.
template <class Work>
decltype(auto) reporting(Fault fault, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const qnhost::HostError& error) {
        throw Error(fault, error.what());
    }
}

// The name of a value's type, for messages that must not repeat the value (an array, say).
std::string typeName(py::handle value);

// Makes the classes of qn._errors the ones Error and HostError are raised as (a HostError
// nobody classed as the base, QnError).
void registerErrors();

}  // namespace qnpy
