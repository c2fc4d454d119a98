// What a check sees of every call into the module it drives: the step the module is in,
// told as it changes (so that a time-out or a crash can name where the module was), what every call
// must leave as it found it (call_faults.h), and, while a check asks for it, real-time
// watching of its process or event calls.
#pragma once

#include <functional>
#include <string>

#include "hosted_module.h"
#include "plugin_library.h"
#include "validate/call_faults.h"

namespace qnhost::validate {

class ModuleWatch final : public ModuleCallObserver {
  public:
    using StepSink = std::function<void(const std::string&)>;

    // Installs itself as the process's module-call observer until destroyed. `sink` hears
    // each new step; it may be empty.
    explicit ModuleWatch(StepSink sink);
    ~ModuleWatch();
    ModuleWatch(const ModuleWatch&) = delete;
    ModuleWatch& operator=(const ModuleWatch&) = delete;

    // A step of the check's own, outside any module call ("loading the library").
    void step(const std::string& what);

    void enterModule(Entry entry, int32_t code, HostedModule* instance) noexcept override;
    void leaveModule(Entry entry, HostedModule* instance) noexcept override;
    void enterHost() noexcept override;
    void leaveHost() noexcept override;

    const CallFaults& callFaults() const noexcept { return faults; }

  private:
    friend class RealtimeWatching;
    StepSink sink;
    std::string lastStep;
    bool watching = false;
    Entry watchedEntry = Entry::kProcess;
    int watchedDepth = 0;
    CallFaults faults;
};

// Watches every call of one kind (process or event) for real-time violations while alive.
class RealtimeWatching {
  public:
    RealtimeWatching(ModuleWatch& watch, ModuleCallObserver::Entry entry, PluginLibrary& library);
    ~RealtimeWatching();
    RealtimeWatching(const RealtimeWatching&) = delete;
    RealtimeWatching& operator=(const RealtimeWatching&) = delete;

  private:
    ModuleWatch& watch;
};

}  // namespace qnhost::validate
