// Keeps a module that crashes, ends the process or never returns from ending qnhost with a
// signal, a silent end or a silent wait. While a guard lives, every call into a module is
// timed, and so is each step of the host's own that runs the module's code (loading its library
// runs its constructors); a crash, a call of exit() inside one, or a call still running at the
// time limit, ends qnhost with one line naming the step and exit status 2, its temporary
// outputs removed. validate runs each check in a child process
// that it watches itself; the other subcommands that load plug-ins hold a guard.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "hosted_module.h"

namespace qnhost {

// How long one call into a module may take, in seconds, unless told otherwise.
inline constexpr double kModuleCallSeconds = 30.0;
// The environment variable that sets that limit for the subcommands other than validate.
inline constexpr const char* kTimeLimitVariable = "QNHOST_TIMEOUT";

class ModuleGuard final : public ModuleCallObserver {
  public:
    // Installs itself as the process's module-call observer until destroyed. Throws HostError
    // when kTimeLimitVariable is set to something other than a positive number of seconds.
    ModuleGuard();
    ~ModuleGuard();
    ModuleGuard(const ModuleGuard&) = delete;
    ModuleGuard& operator=(const ModuleGuard&) = delete;

    void enterModule(Entry entry, int32_t code, HostedModule* instance) noexcept override;
    void leaveModule(Entry entry, HostedModule* instance) noexcept override;
    void enterHost() noexcept override {}
    void leaveHost() noexcept override {}

  private:
    void watch();

    double limitSeconds;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watchdog;
};

// A step of the host's own that runs the module's code ("loading the library"), timed and
// named as a call into the module for as long as it lives; nothing without a guard. `what`
// must outlive it.
class GuardedStep {
  public:
    explicit GuardedStep(const char* what) noexcept;
    ~GuardedStep();
    GuardedStep(const GuardedStep&) = delete;
    GuardedStep& operator=(const GuardedStep&) = delete;
};

}  // namespace qnhost
