// An exception that a module's code threw and its framework stopped at one of its C entries,
// as the module reports it (hostFaultReport, <qn/fault_report.h>) to a host that asked
// (plugReportFaults). HostedModule keeps the report without allocating while the call runs,
// and once the call has returned ends it with a ModuleFault: the call did not do its work,
// and every tool says so instead of using what it left.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <qn/fault_report.h>

#include "host_error.h"
#include "module_call_observer.h"

namespace qnhost {

struct StoppedException {
    ModuleCallObserver::Entry entry = ModuleCallObserver::Entry::kProcess;
    int32_t code = 0;
    std::array<char, 256> type{};  // as the module's runtime names it; empty when unknown
    std::array<char, 512> message{};
    bool hasMessage = false;

    // Copies what the report says, its texts cut to the room above. False for a record too
    // short to hold the fields or naming no entry of a module. Allocates nothing and makes no
    // system call: it runs inside the module's call.
    bool take(const FaultReport& report) noexcept;
};

// "the plug-in threw an exception of type std::out_of_range ("control too high") in a process
// call, which its framework caught at the C boundary: the call did not finish its work".
std::string describeStoppedException(const StoppedException& stopped);

// The type as people write it: "std::out_of_range" for "St12out_of_range", where the host's
// C++ runtime can read the name; the name unchanged otherwise.
std::string readableTypeName(const char* runtimeName);

// What a call into a module ends with when the module reported a stopped exception in it.
class ModuleFault : public HostError {
  public:
    using HostError::HostError;
};

}  // namespace qnhost
