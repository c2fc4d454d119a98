/*
 * Watches every call into the plug-in and every guarded host step, and ends the process when a
 * call crashes or runs too long. ModuleGuard registers itself as the module-call observer,
 * installs reportCrash as the crash report, and starts a watchdog thread. enterModule/leaveModule
 * and GuardedStep update shared atomic counters. The watchdog and the signal-time crash report
 * read these counters, so they need no locks.
 */
#include "session/module_guard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "commands/commands.h"
#include "module_call_name.h"
#include "platform/abrupt_end.h"
#include "plugin_library.h"

namespace qnhost {

namespace {

// Room for one line of a crash or time-out report, built without allocating.
using ReportLine = std::array<char, 320>;

// What the watchdog and the crash report read of the calls in progress. Atomics only: a crash
// is reported from a signal handler.
std::atomic<int> depth{0};         // calls and steps in progress
// The watchdog compares this count between polls. Any start or end, nested ones included, counts
// as progress and restarts the timer.
std::atomic<uint32_t> changes{0};  // counts every start and end of one
std::atomic<int> lastEntry{-1};    // the latest started; -1 for a host step
std::atomic<int32_t> lastCode{0};
std::atomic<const char*> lastHostStep{nullptr};

// -1 marks a host step, named by lastHostStep. "starting" covers a crash before any step or call
// was recorded.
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
    depth.fetch_add(1);
    changes.fetch_add(1);
}

void ended() noexcept {
    depth.fetch_sub(1);
    changes.fetch_add(1);
}

void reportCrash(const char* crash) noexcept {
    ReportLine room;
    FixedText line(room);
    // A positive depth means the crash happened inside a call or guarded step, so the report names
    // that call or step.
    if (depth.load() > 0) {
        line << "the plug-in crashed (" << crash << ") in ";
        nameLatestStep(line);
    } else {
        line << "crashed (" << crash << ") outside any call into the plug-in; the last was ";
        nameLatestStep(line);
    }
    platform::endAbruptly(line.c_str(), kExitBadInput);
}

// An unset or empty variable gives the default. "2.5" gives 2.5 s. "0", "5s", "abc", "inf" and
// "2000000" throw, before the guard takes hold.
double timeLimit() {
    const char* text = std::getenv(kTimeLimitVariable);
    if (text == nullptr || *text == '\0') {
        return kModuleCallSeconds;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6) {
        throw HostError(std::string(kTimeLimitVariable) + "=" + text +
                        " is not a number of seconds (more than 0, at most 1000000)");
    }
    return seconds;
}

}  // namespace

// The limit is read first, so a bad value throws before the observer, crash report or thread is
// installed, and nothing has to be undone.
ModuleGuard::ModuleGuard() : limitSeconds(timeLimit()) {
    setModuleCallObserver(this);
    platform::setCrashReport(&reportCrash);
    watchdog = std::thread([this] { watch(); });
}

ModuleGuard::~ModuleGuard() {
    {
        // stopping is set under the mutex the watchdog waits on, so the notification cannot be
        // lost between its check of the flag and its wait.
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    watchdog.join();
    platform::setCrashReport(nullptr);
    setModuleCallObserver(nullptr);
}

void ModuleGuard::enterModule(Entry entry, int32_t code, HostedModule* /*instance*/) noexcept {
    lastCode.store(code);
    lastEntry.store(static_cast<int>(entry));
    started();
}

void ModuleGuard::leaveModule(Entry /*entry*/, HostedModule* /*instance*/) noexcept {
    ended();
}

void ModuleGuard::watch() {
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::duration<double>(limitSeconds);
    // Polls at a quarter of the limit, never longer than 0.1 s. A 0.2 s limit polls every 0.05 s;
    // a 10 s limit polls every 0.1 s.
    const auto poll = std::chrono::duration_cast<Clock::duration>(
        std::min(limit / 4, std::chrono::duration<double>(0.1)));
    std::unique_lock lock(mutex);
    uint32_t seen = changes.load();
    Clock::time_point since = Clock::now();
    while (!stopping) {
        wake.wait_for(lock, poll);
        const uint32_t now = changes.load();
        // Nothing in progress, or a start or end since the last poll, restarts the timer. Only a
        // call that stays put with no nested activity is timed.
        if (depth.load() == 0 || now != seen) {
            seen = now;
            since = Clock::now();
            continue;
        }
        if (Clock::now() - since >= limit) {
            ReportLine room;
            FixedText line(room);
            line << "the plug-in did not return from ";
            nameLatestStep(line);
            // The limit is rounded up for the message: 0.25 s reads "1 s".
            line << " within " << static_cast<int64_t>(std::ceil(limitSeconds))
                 << " s; stopped it (" << kTimeLimitVariable << " sets the limit in seconds)";
            platform::endAbruptly(line.c_str(), kExitBadInput);
        }
    }
}

// lastEntry is set to -1 so that a crash or timeout during this step names the host step rather
// than the last module call.
GuardedStep::GuardedStep(const char* what) noexcept {
    lastHostStep.store(what);
    lastEntry.store(-1);
    started();
}

GuardedStep::~GuardedStep() {
    ended();
}

}  // namespace qnhost
