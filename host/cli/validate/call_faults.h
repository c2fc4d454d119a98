// What every call into a module must leave as it found it, whichever check makes the call:
// the thread's floating-point control, the pin variables the host wrote (the module only reads
// them), the state the whole process shares (platform/process_state.h), and the host's own
// stack, which no exception may unwind into. The first fault is kept with the call it happened
// in; the host's state is put back so that the check goes on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "platform/process_state.h"
#include "validate/float_control.h"

namespace qnhost::validate {

class CallFaults {
  public:
    void enter(ModuleCallObserver::Entry entry, int32_t code, HostedModule* instance) noexcept;
    void leave(HostedModule* instance) noexcept;

    // The first fault, naming its rule, the call and the evidence; nothing when none was seen.
    const std::optional<std::string>& firstFault() const noexcept { return fault; }
    // The call an exception left the module through (unwinding into the host), if one did.
    const std::optional<std::string>& exceptionLeftThrough() const noexcept { return thrownFrom; }
    // For a failure that shows only a symptom: the causes these watches ruled out, and an
    // exception its framework reported stopping, which is not ruled out.
    std::string ruledOut() const;
    // While positive, the process-wide state is not read around calls: for checks that time
    // calls from outside, where reading it would weigh on what they measure.
    int quiet = 0;

  private:
    struct Frame {
        ModuleCallObserver::Entry entry;
        int32_t code;
        FloatControl control;
        int uncaught;
    };
    void record(const std::string& what) noexcept;
    void checkPinVariables(const Frame& frame, HostedModule& instance) noexcept;

    std::array<Frame, 16> frames{};
    size_t depth = 0;
    std::vector<float*> pinSnapshot;  // per slot, what its variable held on entry
    std::optional<platform::ProcessState> processState;  // on entry, where it is read
    bool afterLastCall = false;  // processState is what the last call left (or was put back)
    unsigned long calls = 0;
    std::optional<std::string> fault;
    std::optional<std::string> thrownFrom;
    std::optional<std::string> stopped;  // a stopped exception the module reported
};

}  // namespace qnhost::validate
