// Equality and construction helpers for CallDescriptor, and the trampolines that turn a member
// function of a module class into the C entry a descriptor holds.
#pragma once

#include <cstdint>
#include <exception>

#include <qn/event_record.h>
#include <qn/fault_report.h>
#include <qn/plug_record.h>

class QNModule_base;

namespace qn {

// Equal when the entries are equal and, unless the entry is null, the other words too.
constexpr bool sameCall(const CallDescriptor& a, const CallDescriptor& b) noexcept {
    if (a.entry != b.entry) {
        return false;
    }
    return a.entry == nullptr || (a.adjustment == b.adjustment && a.reservedA == b.reservedA &&
                                  a.reservedB == b.reservedB);
}

// The empty descriptor: (null, 0, 0, -1).
constexpr CallDescriptor emptyCall() noexcept {
    return CallDescriptor{nullptr, 0, 0, -1};
}

// A descriptor made from a bare call entry: (entry, 0, 0, -1).
inline CallDescriptor callFromEntry(PlugCallEntry entry) noexcept {
    // Through the generic function type, which converts to and from every other one.
    auto generic = reinterpret_cast<void (*)()>(entry);
    return CallDescriptor{reinterpret_cast<PlugProcessEntry>(generic), 0, 0, -1};
}

// Tells the host of the exception being handled, when it asked for fault reports; for the
// framework's entries (QNModule_base::reportCaughtException on the module `object`).
void reportCaughtException(void* object, int32_t entry, int32_t code,
                           const std::exception* error) noexcept;

// The module's side of a process call: `Fn` on the module, with nothing escaping. On 32-bit
// Windows a body of its own, taking its arguments in registers, so that the entry below, which
// realigns the stack first, adds only the realignment, the null test and the call; elsewhere
// inlined into the entry.
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define QN_PROCESS_BODY __attribute__((regparm(3), noinline))
#else
#define QN_PROCESS_BODY __attribute__((always_inline)) inline
#endif

template <class Module, void (Module::*Fn)(int32_t, int32_t)>
QN_PROCESS_BODY void processBody(void* object, int32_t bufferOffset, int32_t sampleCount) noexcept {
    auto* module = static_cast<Module*>(static_cast<QNModule_base*>(object));
    // Nothing may escape into the host; a failed run leaves its output as it was.
    try {
        (module->*Fn)(bufferOffset, sampleCount);
    } catch (const std::exception& error) {
        reportCaughtException(object, faultInProcess, 0, &error);
    } catch (...) {
        reportCaughtException(object, faultInProcess, 0, nullptr);
    }
}

// The process entry of a member function `Fn` of module class `Module`: the host passes the
// record's object, which is the QNModule_base part of the module.
template <class Module, void (Module::*Fn)(int32_t, int32_t)>
QN_ENTRY_ALIGN void QN_CDECL processEntry(void* object, int32_t bufferOffset,
                                          int32_t sampleCount) noexcept {
    if (object == nullptr) {
        return;  // a host that passes no object gets no run rather than a crash
    }
    processBody<Module, Fn>(object, bufferOffset, sampleCount);
}

// Every process function the system installs is described as (entry, 0, 0, 0).
template <class Module, void (Module::*Fn)(int32_t, int32_t)>
constexpr CallDescriptor processFunction() noexcept {
    return CallDescriptor{&processEntry<Module, Fn>, 0, 0, 0};
}

// The call entry of a parameterless member function, for scheduleCall.
template <class Module, void (Module::*Fn)()>
QN_ENTRY_ALIGN void QN_CDECL callEntry(void* object) noexcept {
    if (object == nullptr) {
        return;
    }
    auto* module = static_cast<Module*>(static_cast<QNModule_base*>(object));
    // Nothing may escape into the host.
    try {
        (module->*Fn)();
    } catch (const std::exception& error) {
        reportCaughtException(object, faultInEvent, eventCall, &error);
    } catch (...) {
        reportCaughtException(object, faultInEvent, eventCall, nullptr);
    }
}

template <class Module, void (Module::*Fn)()>
CallDescriptor scheduledCall() noexcept {
    return callFromEntry(&callEntry<Module, Fn>);
}

}  // namespace qn
