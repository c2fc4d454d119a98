// The monitor over qnhost's own interposers (interpose_*.c, or the sanitizer allocator hooks
// together with them), which record into realtime_watch.c.
#include <algorithm>

#include "realtime/realtime_monitor.h"
#include "realtime/realtime_watch.h"
#include "realtime/stack_symbols.h"

namespace qnhost::realtime {

const char* monitorName() {
    return "qnhost's interposition";
}

bool collectsViolations() {
    return true;
}

void prepare(PluginLibrary& /*library*/) {
    qn_rt_prepare();
}

void prepareChildEnvironment() {}

void enterWatchedCall() noexcept {
    qn_rt_enter();
}

void leaveWatchedCall() noexcept {
    qn_rt_leave();
}

void enterHostWork() noexcept {
    qn_rt_host_enter();
}

void leaveHostWork() noexcept {
    qn_rt_host_leave();
}

std::vector<Violation> takeViolations() {
    qn_rt_violation recorded[QN_RT_MAX_VIOLATIONS];
    const size_t seen = qn_rt_take(recorded, QN_RT_MAX_VIOLATIONS);
    const size_t kept = std::min<size_t>(seen, QN_RT_MAX_VIOLATIONS);
    std::vector<Violation> violations;
    for (size_t i = 0; i < kept; ++i) {
        const qn_rt_violation& entry = recorded[i];
        if (reachedThroughSanitizerRuntime(entry.frames, entry.depth)) {
            continue;
        }
        violations.push_back(
            {entry.function, entry.calls, describeModuleStack(entry.frames, entry.depth)});
    }
    if (seen > kept) {
        violations.push_back({std::to_string(seen - kept) + " more functions", 0, {}});
    }
    return violations;
}

std::vector<std::string> blindSpots() {
    return {};
}

}  // namespace qnhost::realtime
