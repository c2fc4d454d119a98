// The monitor over LLVM's RealtimeSanitizer, linked into qnhost in the rtsan build: watched
// calls are its real-time context, the host's work inside them is let through, and a
// violation ends the process with the sanitizer's report and stack trace on stderr.
#include <cstdlib>
#include <filesystem>

#include "realtime/realtime_monitor.h"

// The runtime's entry points (its release ships no header for them).
extern "C" {
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
void __rtsan_off();
void __rtsan_on();
}

namespace qnhost::realtime {

const char* monitorName() {
    return "RealtimeSanitizer";
}

bool collectsViolations() {
    return false;
}

void prepare(PluginLibrary& /*library*/) {}

void prepareChildEnvironment() {
    // Without a symbolizer the report's frames are bare addresses.
    if (std::getenv("RTSAN_SYMBOLIZER_PATH") != nullptr) {
        return;
    }
    for (const char* candidate :
         {"/usr/bin/llvm-symbolizer", "/usr/lib/llvm-19/bin/llvm-symbolizer"}) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) {
            setenv("RTSAN_SYMBOLIZER_PATH", candidate, 0);
            return;
        }
    }
}

void enterWatchedCall() noexcept {
    __rtsan_realtime_enter();
}

void leaveWatchedCall() noexcept {
    __rtsan_realtime_exit();
}

void enterHostWork() noexcept {
    __rtsan_off();
}

void leaveHostWork() noexcept {
    __rtsan_on();
}

std::vector<Violation> takeViolations() {
    return {};
}

std::vector<std::string> blindSpots() {
    return {};
}

}  // namespace qnhost::realtime
