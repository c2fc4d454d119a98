// What a check sees of every call into the module it drives: the step the module is in,
// told as it changes (so that a time-out or a crash can name where the module was), what every call
// must leave as it found it (call_faults.h), and, while a check asks for it, real-time
// watching of its process or event calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    // The process-wide state goes unread around calls while `quiet` lives (quiet(true)), for
    // checks that time calls from outside them.
    void quietCalls(bool on) noexcept { faults.quiet += on ? 1 : -1; }

  private:
    friend class RealtimeWatching;
    friend class CallTiming;
    StepSink sink;
    std::string lastStep;
    bool watching = false;
    Entry watchedEntry = Entry::kProcess;
    int watchedDepth = 0;
    CallFaults faults;
    class CallTiming* timing = nullptr;
};

// While alive, measures the processor time of this thread that every process and event call
// takes, from just before the call to just after it (the host's own checks left out).
class CallTiming {
  public:
    struct Call {
        ModuleCallObserver::Entry entry;
        int32_t code;
        double seconds;
    };

    explicit CallTiming(ModuleWatch& watch);
    ~CallTiming();
    CallTiming(const CallTiming&) = delete;
    CallTiming& operator=(const CallTiming&) = delete;

    // The calls measured since the last take, in order.
    std::vector<Call> take();

  private:
    friend class ModuleWatch;
    void enter(ModuleCallObserver::Entry entry, int32_t code) noexcept;
    void leave() noexcept;

    ModuleWatch& watch;
    std::vector<Call> calls;
    ModuleCallObserver::Entry current = ModuleCallObserver::Entry::kProcess;
    int32_t currentCode = 0;
    int depth = 0;
    double started = 0.0;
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
