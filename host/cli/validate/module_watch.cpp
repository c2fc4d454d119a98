#include "validate/module_watch.h"

#include "module_call_name.h"
#include "platform/thread_time.h"
#include "realtime/module_heap.h"
#include "realtime/realtime_monitor.h"

namespace qnhost::validate {

ModuleWatch::ModuleWatch(StepSink stepSink) : sink(std::move(stepSink)) {
    setModuleCallObserver(this);
}

ModuleWatch::~ModuleWatch() {
    setModuleCallObserver(nullptr);
}

void ModuleWatch::step(const std::string& what) {
    // Only changes are told: a loop of process calls is one step.
    if (what == lastStep) {
        return;
    }
    lastStep = what;
    if (sink) {
        sink(what);
    }
}

void ModuleWatch::enterModule(Entry entry, int32_t code, HostedModule* instance) noexcept {
    try {
        step(moduleCallName(entry, code));
    } catch (...) {
        // A step that cannot be told leaves the time-out less precise, nothing else.
    }
    faults.enter(entry, code, instance);
    // Started last, so that the host's telling is not watched.
    if (watching && entry == watchedEntry && watchedDepth++ == 0) {
        realtime::enterWatchedCall();
    }
    realtime::ledgerEnterModule();
    if (timing != nullptr) {
        timing->enter(entry, code);
    }
}

void ModuleWatch::leaveModule(Entry entry, HostedModule* instance) noexcept {
    if (timing != nullptr) {
        timing->leave();
    }
    realtime::ledgerLeaveModule();
    if (watching && entry == watchedEntry && watchedDepth > 0 && --watchedDepth == 0) {
        realtime::leaveWatchedCall();
    }
    faults.leave(instance);
}

void ModuleWatch::enterHost() noexcept {
    realtime::ledgerEnterHost();
    if (watchedDepth > 0) {
        realtime::enterHostWork();
    }
}

void ModuleWatch::leaveHost() noexcept {
    if (watchedDepth > 0) {
        realtime::leaveHostWork();
    }
    realtime::ledgerLeaveHost();
}

RealtimeWatching::RealtimeWatching(ModuleWatch& moduleWatch, ModuleCallObserver::Entry entry,
                                   PluginLibrary& library)
    : watch(moduleWatch) {
    realtime::prepare(library);
    watch.watching = true;
    watch.watchedEntry = entry;
}

RealtimeWatching::~RealtimeWatching() {
    watch.watching = false;
}

CallTiming::CallTiming(ModuleWatch& moduleWatch) : watch(moduleWatch) {
    calls.reserve(4096);
    watch.timing = this;
}

CallTiming::~CallTiming() {
    watch.timing = nullptr;
}

std::vector<CallTiming::Call> CallTiming::take() {
    std::vector<Call> taken;
    taken.swap(calls);
    calls.reserve(4096);
    return taken;
}

void CallTiming::enter(ModuleCallObserver::Entry entry, int32_t code) noexcept {
    if (depth > 0) {
        ++depth;  // inside a measured call: part of it
        return;
    }
    if (entry != ModuleCallObserver::Entry::kProcess &&
        entry != ModuleCallObserver::Entry::kEvent) {
        return;
    }
    depth = 1;
    current = entry;
    currentCode = code;
    started = platform::threadSeconds();  // last, so that the call alone is measured
}

void CallTiming::leave() noexcept {
    if (depth == 0) {
        return;
    }
    if (--depth == 0) {
        const double seconds = platform::threadSeconds() - started;
        try {
            calls.push_back({current, currentCode, seconds});
        } catch (...) {
            // A call that cannot be recorded is not judged.
        }
    }
}

}  // namespace qnhost::validate
