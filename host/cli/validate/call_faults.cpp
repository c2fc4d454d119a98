/*
 * Checks each call into a module against the rules in its header. enter and leave come in pairs
 * around every call, nested ones included. enter saves the floating-point control of each of up to
 * 16 nested frames; at the outermost depth it also saves the pin variables and the process-wide
 * state. leave compares each of these with the saved value, keeps the first fault as text, and
 * restores what changed so later calls start as before. It also keeps the first call an exception
 * unwound through and the module's reported stopped exception, which ruledOut reports.
 */
#include "validate/call_faults.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "module_call_name.h"

namespace qnhost::validate {

namespace {

// The same form on every platform ("%p" gives no 0x with some C runtimes).
std::string address(const void* pointer) {
    char text[32];
    // uintptr_t printed with PRIxPTR gives hex digits after a literal "0x"; 32 chars hold a 64-bit
    // address and the terminator.
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
    return text;
}

}  // namespace

void CallFaults::enter(ModuleCallObserver::Entry entry, int32_t code,
                       HostedModule* instance) noexcept {
    // Every call counts, nested ones included; ruledOut reports the total.
    ++calls;
    if (depth == 0) {
        // The state after the last call is the state before this one: the host changes none
        // of it between calls, so it is read once per call.
        if (quiet > 0 || !afterLastCall) {
            processState.reset();
            afterLastCall = false;
        }
        if (quiet == 0 && !processState) {
            try {
                // If the read throws, processState stays empty and leave skips the comparison for
                // this call.
                processState.emplace(platform::ProcessState::read());
            } catch (...) {
                // Unread, it goes unwatched in this call.
            }
        }
    }
    // The snapshot is taken only for the outermost call, so nested calls are judged against what
    // the host set before the module was entered.
    if (depth == 0 && instance != nullptr) {
        pinSnapshot.clear();
        try {
            for (int32_t slot = 0; slot < instance->pinCount(); ++slot) {
                float** variable = instance->pinVariable(slot);
                pinSnapshot.push_back(variable != nullptr ? *variable : nullptr);
            }
        } catch (...) {
            pinSnapshot.clear();  // then this call's pin variables go unwatched
        }
    }
    // Calls nested more than 16 deep still count in depth but get no frame, and leave checks
    // nothing for them.
    if (depth < frames.size()) {
        frames[depth] = {entry, code, readFloatControl(), std::uncaught_exceptions()};
    }
    ++depth;
}

void CallFaults::leave(HostedModule* instance) noexcept {
    // A leave with no matching enter is ignored.
    if (depth == 0) {
        return;
    }
    --depth;
    if (depth >= frames.size()) {
        return;
    }
    const Frame& frame = frames[depth];
    // More uncaught exceptions than at entry means one is unwinding out of this call. Only the
    // first such call is kept.
    if (std::uncaught_exceptions() > frame.uncaught && !thrownFrom) {
        try {
            thrownFrom = moduleCallName(frame.entry, frame.code);
        } catch (...) {
        }
    }
    if (instance != nullptr && !stopped) {
        if (const StoppedException* exception = instance->stoppedException()) {
            try {
                stopped = describeStoppedException(*exception);
            } catch (...) {
            }
        }
    }
    const FloatControl now = readFloatControl();
    if (now != frame.control) {
        try {
            record("the floating-point control changed across a call of " +
                   moduleCallName(frame.entry, frame.code) + ": " +
                   describeFloatControlChange(frame.control, now) +
                   "; a call into a module must leave the caller's floating-point control as it "
                   "found it (qn::ScopedDenormalFlush restores it on the way out)");
        } catch (...) {
        }
        writeFloatControl(frame.control);  // the host's own arithmetic goes on as before
    }
    if (depth == 0 && processState) {
        // Cleared before reading, so that if the read throws the next enter discards this state
        // and reads it again.
        afterLastCall = false;
        try {
            platform::ProcessState now = platform::ProcessState::read();
            const std::vector<std::string> changes = processState->changesIn(now);
            if (!changes.empty()) {
                std::string what;
                for (const std::string& change : changes) {
                    what += (what.empty() ? "" : ", ") + change;
                }
                record("the process-wide state changed across a call of " +
                       moduleCallName(frame.entry, frame.code) + ": " + what +
                       "; a module shares its process with the host and other modules, so a "
                       "call leaves the locale, the environment, the signal handlers and mask, "
                       "the working folder and the standard streams as it found them");
                // After the restore, processState still holds the state at entry, which is now in
                // place again, so it can serve as the next call's "before".
                processState->restore();  // the host goes on as before, as it was
            } else {
                // With no change, the fresh reading becomes the baseline for the next outermost
                // call.
                processState = std::move(now);
            }
            afterLastCall = true;
        } catch (...) {
        }
    }
    // After plugClose the variables went with the instance.
    const bool closed =
        frame.entry == ModuleCallObserver::Entry::kDispatcher && frame.code == plugClose;
    // A dispatcher plugClose call releases the instance's variables, so they are not read after
    // it.
    if (depth == 0 && instance != nullptr && !closed) {
        checkPinVariables(frame, *instance);
    }
}

void CallFaults::checkPinVariables(const Frame& frame, HostedModule& instance) noexcept {
    // The smaller count is used, so an empty snapshot (its read threw) checks nothing, and a
    // changed pin count reads no slot past either.
    const auto slots = std::min(pinSnapshot.size(), static_cast<size_t>(instance.pinCount()));
    for (size_t slot = 0; slot < slots; ++slot) {
        float** variable = instance.pinVariable(static_cast<int32_t>(slot));
        if (variable == nullptr || *variable == pinSnapshot[slot]) {
            continue;
        }
        try {
            const char* name = instance.pinName(static_cast<int32_t>(slot));
            record("the module wrote a pin variable in a call of " +
                   moduleCallName(frame.entry, frame.code) + ": pin " + std::to_string(slot) +
                   " \"" + (name != nullptr ? name : "") + "\" held " + address(pinSnapshot[slot]) +
                   " (the host's block) and now holds " + address(*variable) +
                   "; pin variables belong to the host, which writes them, and a module only "
                   "reads them");
        } catch (...) {
        }
        *variable = pinSnapshot[slot];  // the host's block again, so that the check goes on
    }
}

// Only the first fault is kept. If copying it throws, it is lost, so the noexcept callers are not
// ended by the exception.
void CallFaults::record(const std::string& what) noexcept {
    if (!fault) {
        try {
            fault = what;
        } catch (...) {
        }
    }
}

// A reported stopped exception replaces the last item: an exception leaving the module is then not
// ruled out.
std::string CallFaults::ruledOut() const {
    const std::string watched =
        "ruled out in the " + std::to_string(calls) +
        " module calls of this check: a changed floating-point control (rounding, "
        "flush-to-zero, denormals-are-zero, exception masks), a pin variable written by the "
        "module, a change of the process-wide state (locale, environment, signal handlers, "
        "working folder, standard streams)";
    if (stopped) {
        return watched + "; not ruled out: " + *stopped;
    }
    return watched + ", an exception leaving the module";
}

}  // namespace qnhost::validate
