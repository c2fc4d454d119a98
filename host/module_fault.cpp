/*
 * Turns a module's fault report into a StoppedException, and that into the message a host shows.
 * take runs inside the module's call, so it only copies into fixed arrays.
 * describeStoppedException runs afterwards: it demangles the recorded type with the C++ runtime
 * where cxxabi.h exists, and it names the call through moduleCallPhrase.
 */
#include "module_fault.h"

#include <cstdlib>
#include <memory>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include "module_call_name.h"

namespace qnhost {

namespace {

// Copies a NUL-terminated text, cut to the room; false for a null one.
template <size_t kRoom>
bool copyText(const char* text, std::array<char, kRoom>& into) noexcept {
    // Clearing first leaves the array NUL-terminated and empty for a null text, and drops any
    // earlier text.
    into.fill('\0');
    if (text == nullptr) {
        return false;
    }
    // Stopping at kRoom - 1 keeps the last byte NUL: a 300-character type name in the 256-byte
    // array keeps 255 characters.
    for (size_t i = 0; i + 1 < kRoom && text[i] != '\0'; ++i) {
        into[i] = text[i];
    }
    return true;
}

}  // namespace

bool StoppedException::take(const FaultReport& report) noexcept {
    // A record whose stated size is below this host's FaultReport is refused before any field past
    // size is read.
    if (report.size < static_cast<int32_t>(sizeof(FaultReport))) {
        return false;
    }
    switch (report.entry) {
        case faultInDispatcher:
            entry = ModuleCallObserver::Entry::kDispatcher;
            break;
        case faultInProcess:
            entry = ModuleCallObserver::Entry::kProcess;
            break;
        case faultInEvent:
            entry = ModuleCallObserver::Entry::kEvent;
            break;
        // Any other entry value is refused before a field is assigned, so the object keeps what it
        // held.
        default:
            return false;
    }
    code = report.code;
    copyText(report.typeName, type);
    hasMessage = copyText(report.message, message);
    return true;
}

std::string readableTypeName(const char* runtimeName) {
#if __has_include(<cxxabi.h>)
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer that the caller frees, hence std::free as deleter;
    // status 0 means success.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(runtimeName, nullptr, nullptr, &status), &std::free);
    if (status == 0 && readable) {
        return readable.get();
    }
#endif
    return runtimeName;
}

std::string describeStoppedException(const StoppedException& stopped) {
    std::string text = "the plug-in threw an exception ";
    // An empty type array, from a null typeName in the report, reads "of unknown type".
    text += stopped.type[0] != '\0' ? "of type " + readableTypeName(stopped.type.data())
                                    : std::string("of unknown type");
    if (stopped.hasMessage) {
        text += std::string(" (\"") + stopped.message.data() + "\")";
    }
    return text + " in " + moduleCallPhrase(stopped.entry, stopped.code) +
           ", which its framework caught at the C boundary: the call did not finish its work";
}

}  // namespace qnhost
