#include "session/module_guard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "decimal_numbers.h"
#include "module_call_name.h"
#include "plugin_library.h"
#include "session/abrupt_end.h"
#include "session/exit_status.h"
#include "session/process_end.h"

namespace qnhost {

namespace {

// Set once qnhost has begun to end abruptly: the C library's _exit that ends it then is its
// own, not a module's.
std::atomic<bool> endingAbruptly{false};

[[noreturn]] void endAbruptly(const char* line) noexcept {
    endingAbruptly.store(true);
    platform::endAbruptly(line, kExitBadInput);
}

// Room for one line of a crash or time-out report, built without allocating.
using ReportLine = std::array<char, 320>;

// What the watchdog and the crash report read of the calls in progress. Atomics only: a crash
// is reported from a signal handler. The calls and steps in progress (low half) and a count of
// every start and end of one (high half) share one word, so that a module call costs the host
// one atomic addition on the way in and one on the way out.
std::atomic<uint64_t> activity{0};
constexpr uint64_t kInProgress = 0xFFFFFFFFu;
constexpr uint64_t kOneChange = uint64_t{1} << 32;
static_assert(std::atomic<uint64_t>::is_always_lock_free, "read from a signal handler");

uint64_t inProgress(uint64_t word) noexcept {
    return word & kInProgress;
}
uint64_t changeCount(uint64_t word) noexcept {
    return word >> 32;
}

std::atomic<int> lastEntry{-1};  // the latest started; -1 for a host step
std::atomic<int32_t> lastCode{0};
std::atomic<const char*> lastHostStep{nullptr};

void nameLatestStep(FixedText& out) noexcept {
    const int entry = lastEntry.load();
    if (entry < 0) {
        const char* step = lastHostStep.load();
        out << (step != nullptr ? step : "starting");
    } else {
        appendModuleCallName(out, static_cast<ModuleCallObserver::Entry>(entry), lastCode.load());
    }
}

void started() noexcept {
    activity.fetch_add(kOneChange + 1, std::memory_order_relaxed);
}

void ended() noexcept {
    activity.fetch_add(kOneChange - 1, std::memory_order_relaxed);
}

void reportCrash(const char* crash) noexcept {
    ReportLine room;
    FixedText line(room);
    if (inProgress(activity.load()) > 0) {
        line << "the plug-in crashed (" << crash << ") in ";
        nameLatestStep(line);
    } else {
        line << "crashed (" << crash << ") outside any call into the plug-in; the last was ";
        nameLatestStep(line);
    }
    endAbruptly(line.c_str());
}

// A module that ends the process (exit, _exit, _Exit) inside a call ends it as a crash does:
// one line that names the call, the temporary outputs removed and exit status 2, never a silent
// end with the module's status and half-written files. Runs among the exit handlers, or from
// qnhost's own _exit; `status` where the C library tells it.
void endIfInModule(const char* call, const int* status) noexcept {
    if (inProgress(activity.load()) == 0) {
        return;  // qnhost's own end
    }
    ReportLine room;
    FixedText line(room);
    line << "the plug-in ended the process with " << call << "(";
    if (status != nullptr) {
        line << int64_t{*status};
    }
    line << ") in ";
    nameLatestStep(line);
    endAbruptly(line.c_str());
}

#if defined(__GLIBC__)
void onExit(int status, void* /*unused*/) {
    endIfInModule("exit", &status);
}
bool watchExit() {
    return on_exit(&onExit, nullptr) == 0;
}
#else
void onExit() {
    endIfInModule("exit", nullptr);
}
bool watchExit() {
    return std::atexit(&onExit) == 0;
}
#endif

double timeLimit() {
    const char* text = std::getenv(kTimeLimitVariable);
    if (text == nullptr || *text == '\0') {
        return kModuleCallSeconds;
    }
    const std::optional<double> seconds = readDecimal(text);
    if (!seconds || *seconds <= 0 || *seconds > 1e6) {
        throw HostError(std::string(kTimeLimitVariable) + "=" + text +
                        " is not a number of seconds (more than 0, at most 1000000)");
    }
    return *seconds;
}

}  // namespace

ModuleGuard::ModuleGuard() : limitSeconds(timeLimit()) {
    [[maybe_unused]] static const bool exitWatched = watchExit();
    setModuleCallObserver(this);
    platform::setCrashReport(&reportCrash);
    watchdog = std::thread([this] { watch(); });
}

ModuleGuard::~ModuleGuard() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    watchdog.join();
    platform::setCrashReport(nullptr);
    setModuleCallObserver(nullptr);
}

void ModuleGuard::enterModule(Entry entry, int32_t code, HostedModule* /*instance*/) noexcept {
    // Read back on this thread (a crash) or polled (a hang): no ordering needed.
    lastCode.store(code, std::memory_order_relaxed);
    lastEntry.store(static_cast<int>(entry), std::memory_order_relaxed);
    started();
}

void ModuleGuard::leaveModule(Entry /*entry*/, HostedModule* /*instance*/) noexcept {
    ended();
}

void ModuleGuard::watch() {
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::duration<double>(limitSeconds);
    const auto poll = std::chrono::duration_cast<Clock::duration>(
        std::min(limit / 4, std::chrono::duration<double>(0.1)));
    std::unique_lock lock(mutex);
    uint64_t seen = changeCount(activity.load());
    Clock::time_point since = Clock::now();
    while (!stopping) {
        wake.wait_for(lock, poll);
        const uint64_t word = activity.load();
        const uint64_t now = changeCount(word);
        if (inProgress(word) == 0 || now != seen) {
            seen = now;
            since = Clock::now();
            continue;
        }
        if (Clock::now() - since >= limit) {
            ReportLine room;
            FixedText line(room);
            line << "the plug-in did not return from ";
            nameLatestStep(line);
            line << " within " << static_cast<int64_t>(std::ceil(limitSeconds))
                 << " s; stopped it (" << kTimeLimitVariable << " sets the limit in seconds)";
            endAbruptly(line.c_str());
        }
    }
}

GuardedStep::GuardedStep(const char* what) noexcept {
    lastHostStep.store(what);
    lastEntry.store(-1);
    started();
}

GuardedStep::~GuardedStep() {
    ended();
}

}  // namespace qnhost

extern "C" void qnhost_process_ends_at_once(const char* call, int status) {
    if (!qnhost::endingAbruptly.load()) {
        qnhost::endIfInModule(call, &status);
    }
}
