// Who is told of calls into a module: process-wide, for tools that watch a module at work.
// Apart from hosted_module.h so that the names of calls (module_call_name.h) need not know
// the host side of an instance.
#pragma once

#include <cstdint>

namespace qnhost {

class HostedModule;

// Told of every call into a module made through a HostedModule, and of every request the module
// makes from inside one. Process-wide, for tools that watch a module at work: validate names
// the step a hung module is stuck in and watches process and event calls for what they must
// not do. Without one (the default) nothing is told.
class ModuleCallObserver {
  public:
    enum class Entry { kMakeModule, kDispatcher, kProcess, kEvent };
    // `code` is the opcode of a dispatcher call and the event type of an event, else 0.
    // `instance` is the host side of the instance called, where the caller has one.
    virtual void enterModule(Entry entry, int32_t code, HostedModule* instance) noexcept = 0;
    virtual void leaveModule(Entry entry, HostedModule* instance) noexcept = 0;
    // The module asked the host for something; the host's own work follows until leaveHost.
    virtual void enterHost() noexcept = 0;
    virtual void leaveHost() noexcept = 0;

  protected:
    ~ModuleCallObserver() = default;
};

void setModuleCallObserver(ModuleCallObserver* observer) noexcept;
ModuleCallObserver* moduleCallObserver() noexcept;

// Tells the observer, if any, of one call into the module for as long as it lives.
class ObservedModuleCall {
  public:
    ObservedModuleCall(ModuleCallObserver::Entry entry, int32_t code = 0,
                       HostedModule* instance = nullptr) noexcept
        : observer(moduleCallObserver()), entry(entry), instance(instance) {
        if (observer != nullptr) {
            observer->enterModule(entry, code, instance);
        }
    }
    ~ObservedModuleCall() {
        if (observer != nullptr) {
            observer->leaveModule(entry, instance);
        }
    }
    ObservedModuleCall(const ObservedModuleCall&) = delete;
    ObservedModuleCall& operator=(const ObservedModuleCall&) = delete;

  private:
    ModuleCallObserver* observer;
    ModuleCallObserver::Entry entry;
    HostedModule* instance;
};

}  // namespace qnhost
