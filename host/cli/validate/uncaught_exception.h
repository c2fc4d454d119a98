// An exception that ended a check's child from inside the module, read from what the child
// printed before it died. In qnhost.exe an exception cannot be caught after it leaves a DLL:
// a mingw-w64 DLL's own C++ runtime cannot unwind into qnhost.exe, so it ends the process in
// std::terminate after printing the type and message; an exception of the Microsoft runtime
// reaches qnhost.exe's crash filter, which prints them in the same form.
#pragma once

#include <optional>
#include <string>

namespace qnhost::validate {

struct UncaughtException {
    std::string type;                    // as printed; empty where it could not be known
    std::optional<std::string> message;  // what() of a std::exception
    bool microsoftRuntime = false;       // raised by the Microsoft C++ runtime
};

// The exception the output tells of, if it tells of one.
std::optional<UncaughtException> uncaughtException(const std::string& output);

// The failure, on every platform: "an exception of type T ("what it says") left the module
// through `call`", and the rule it breaks.
std::string exceptionLeftModule(const UncaughtException& exception, const std::string& call);

// The same for an exception read from a child of qnhost.exe, with what qnhost.exe could not
// tell about it.
std::string describeEscape(const UncaughtException& exception, const std::string& call);

}  // namespace qnhost::validate
