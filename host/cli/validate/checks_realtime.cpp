// Real-time safety: process calls, and the event deliveries that may come between them,
// touch no heap, take no lock, neither sleep nor yield, and use no file, socket, pipe or
// other blocking system call.
#include <random>

#include "realtime/realtime_monitor.h"
#include "validate/check.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 1024;
constexpr size_t kFramesShown = 8;

// Fails with every function the watched calls reached, each with the module's stack.
void requireNoViolations(const std::string& when) {
    const std::vector<realtime::Violation> violations = realtime::takeViolations();
    if (violations.empty()) {
        return;
    }
    std::string reason = when + " called ";
    for (size_t i = 0; i < violations.size(); ++i) {
        reason += (i == 0 ? "" : ", ") + violations[i].function;
    }
    for (const realtime::Violation& violation : violations) {
        if (violation.stack.empty()) {
            continue;
        }
        reason += "\n" + violation.function + " (" + std::to_string(violation.calls) +
                  (violation.calls == 1 ? " call" : " calls") + ") from:";
        for (size_t frame = 0; frame < violation.stack.size() && frame < kFramesShown; ++frame) {
            reason += "\n  #" + std::to_string(frame) + " " + violation.stack[frame];
        }
    }
    fail(reason);
}

// A pass names what the watch could not see, rather than claiming more than it saw.
void passUnlessBlind() {
    const std::vector<std::string> blind = realtime::blindSpots();
    if (blind.empty()) {
        return;
    }
    std::string note = "nothing seen, but " + std::string(realtime::monitorName()) + " cannot see:";
    for (const std::string& spot : blind) {
        note += "\n- " + spot;
    }
    passWithNote(note);
}

void checkProcessRealtimeSafe(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = openInstance(context, kCapacity);
    fillRandomInputs(*module, context);
    const RealtimeWatching watching(context.watch, ModuleCallObserver::Entry::kProcess,
                                    context.session.plugin());
    const auto runs = [&module](const std::string& phase) {
        // The first call included: a host makes it on its audio thread too.
        for (const int32_t count : {256, 0, 64, 1, 703, 1024, 1024, 1024}) {
            module->run(0, count, SleepRule::kIgnored);
        }
        requireNoViolations("a process call " + phase);
    };
    runs("after open");
    setAllInputs(*module, context, streaming);
    runs("with inputs streaming");
    setAllInputs(*module, context, idle);
    runs("with inputs idle");
    module->setBlockSize(64);
    setAllInputs(*module, context, idle);
    runs("after its inputs stopped, with block size 64");
    passUnlessBlind();
}

void checkEventRealtimeSafe(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = openInstance(context, kCapacity);
    fillRandomInputs(*module, context);
    const RealtimeWatching watching(context.watch, ModuleCallObserver::Entry::kEvent,
                                    context.session.plugin());
    for (const PlugState state : {streaming, idle, oneShot, streaming, idle}) {
        for (const PinInfo* pin : context.inputs()) {
            module->sendPinStatus(pin->slot, state);
            module->run(0, 64, SleepRule::kIgnored);
        }
        requireNoViolations("a status event (state " + std::to_string(state) + ")");
        // What the module queued comes back as events at their time: its scheduled calls.
        for (int block = 0; block < 4 && !module->queuedEvents().empty(); ++block) {
            module->run(0, kCapacity, SleepRule::kIgnored);
        }
        requireNoViolations("an event the module queued (a scheduled call, after status " +
                            std::to_string(state) + ")");
    }
    EventRecord event{};
    event.type = eventType2;
    event.value = 3;
    module->sendEvent(event);
    requireNoViolations("an event of type 2");
    passUnlessBlind();
}

}  // namespace

std::vector<Check> realtimeChecks() {
    return {
        {"process-realtime-safe",
         "process calls touch no heap, take no lock, never sleep and make no blocking system "
         "call (file, socket, pipe, ...)",
         checkProcessRealtimeSafe, Level::kDefault, true},
        {"event-realtime-safe", "the same for event deliveries", checkEventRealtimeSafe,
         Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
