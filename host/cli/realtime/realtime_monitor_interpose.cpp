// The monitor over qnhost's own interposers (interpose_*.c, or the sanitizer allocator hooks
// together with them), which record into realtime_watch.c.
#include <algorithm>
#include <cstring>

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

namespace {

// The dynamic loader's entries: what is noted while one runs is the loader's work.
bool isLoaderEntry(const char* function) {
    for (const char* entry : {"dlopen", "dlmopen", "dlclose", "dlsym"}) {
        if (std::strcmp(function, entry) == 0) {
            return true;
        }
    }
    return false;
}

// The loader entry that `entry` was first reached inside: its stack passes through the very
// return address the entry's own call returns to.
const char* insideLoaderEntry(const qn_rt_violation& entry, const qn_rt_violation* recorded,
                              size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const qn_rt_violation& loader = recorded[i];
        if (&loader == &entry || !isLoaderEntry(loader.function)) {
            continue;
        }
        const void* caller = firstFrameOutside(loader.frames, loader.depth);
        if (caller != nullptr && std::find(entry.frames, entry.frames + entry.depth, caller) !=
                                     entry.frames + entry.depth) {
            return loader.function;
        }
    }
    return nullptr;
}

}  // namespace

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
        if (const char* loader = insideLoaderEntry(entry, recorded, kept)) {
            violations.push_back({entry.function, entry.calls, {}, loader});
            continue;
        }
        violations.push_back(
            {entry.function, entry.calls, describeModuleStack(entry.frames, entry.depth), {}});
    }
    if (seen > kept) {
        violations.push_back({std::to_string(seen - kept) + " more functions", 0, {}, {}});
    }
    return violations;
}

std::vector<std::string> blindSpots() {
    return {};
}

}  // namespace qnhost::realtime
