#include "session/module_guard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <qn/event_record.h>

#include "commands/commands.h"
#include "platform/abrupt_end.h"
#include "plugin_library.h"

namespace qnhost {

namespace {

// Text built without allocating, so that a signal handler can build it too.
class FixedText {
  public:
    FixedText& operator<<(const char* part) noexcept {
        while (*part != '\0' && length + 1 < text.size()) {
            text[length++] = *part++;
        }
        text[length] = '\0';
        return *this;
    }
    FixedText& operator<<(int64_t number) noexcept {
        std::array<char, 24> digits{};
        size_t count = 0;
        const bool negative = number < 0;
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(number) : uint64_t(number);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        std::array<char, 26> ordered{};
        size_t at = 0;
        if (negative) {
            ordered[at++] = '-';
        }
        while (count > 0) {
            ordered[at++] = digits[--count];
        }
        return *this << ordered.data();
    }
    const char* c_str() const noexcept { return text.data(); }

  private:
    std::array<char, 320> text{};
    size_t length = 0;
};

void nameCall(FixedText& out, ModuleCallObserver::Entry entry, int32_t code) noexcept {
    using Entry = ModuleCallObserver::Entry;
    switch (entry) {
        case Entry::kMakeModule:
            out << "makeModule";
            return;
        case Entry::kProcess:
            out << "process";
            return;
        case Entry::kEvent:
            if (code == eventPinStatus) {
                out << "a status event";
            } else {
                out << "an event of type " << int64_t{code};
            }
            return;
        case Entry::kDispatcher:
            break;
    }
    switch (code) {
        case plugOpen:
            out << "plugOpen";
            return;
        case plugClose:
            out << "plugClose";
            return;
        case plugSetSampleRate:
            out << "plugSetSampleRate";
            return;
        case plugSetBlockSize:
            out << "plugSetBlockSize";
            return;
        case plugGetPinProperties:
            out << "plugGetPinProperties";
            return;
        case plugGetProcessInfo:
            out << "plugGetProcessInfo";
            return;
        default:
            out << "dispatcher opcode " << int64_t{code};
    }
}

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
        nameCall(out, static_cast<ModuleCallObserver::Entry>(entry), lastCode.load());
    }
}

void started() noexcept {
    activity.fetch_add(kOneChange + 1, std::memory_order_relaxed);
}

void ended() noexcept {
    activity.fetch_add(kOneChange - 1, std::memory_order_relaxed);
}

void reportCrash(const char* crash) noexcept {
    FixedText line;
    if (inProgress(activity.load()) > 0) {
        line << "the plug-in crashed (" << crash << ") in ";
        nameLatestStep(line);
    } else {
        line << "crashed (" << crash << ") outside any call into the plug-in; the last was ";
        nameLatestStep(line);
    }
    platform::endAbruptly(line.c_str(), kExitBadInput);
}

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

std::string moduleCallName(ModuleCallObserver::Entry entry, int32_t code) {
    FixedText name;
    nameCall(name, entry, code);
    return name.c_str();
}

ModuleGuard::ModuleGuard() : limitSeconds(timeLimit()) {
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
            FixedText line;
            line << "the plug-in did not return from ";
            nameLatestStep(line);
            line << " within " << static_cast<int64_t>(std::ceil(limitSeconds))
                 << " s; stopped it (" << kTimeLimitVariable << " sets the limit in seconds)";
            platform::endAbruptly(line.c_str(), kExitBadInput);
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
