#include "validate/module_watch.h"

#include "module_call_name.h"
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
}

void ModuleWatch::leaveModule(Entry entry, HostedModule* instance) noexcept {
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

}  // namespace qnhost::validate
