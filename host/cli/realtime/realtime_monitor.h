// Watches module calls for what code on an audio thread must not do: touch the heap, take or
// wait on a lock, sleep or yield, use a file, socket or pipe, or make another blocking system
// call. One implementation is chosen per build behind these functions: qnhost's own
// interposition of those functions (Linux), RealtimeSanitizer in the rtsan build, or on
// Windows counting stubs patched into the plug-in's import table.
#pragma once

#include <string>
#include <vector>

namespace qnhost {
class PluginLibrary;
}

namespace qnhost::realtime {

struct Violation {
    std::string function;  // what the module called, such as "pthread_mutex_lock"
    unsigned long calls = 0;
    // The module's frames, innermost first, named where its library has symbols (on Windows
    // the calling function only).
    std::vector<std::string> stack;
    // The watched call of the module's own that this one was made inside (the dynamic
    // loader's work inside dlopen, say), or empty: then `stack` is that call's.
    std::string inside;
};

// How this build watches, for reports.
const char* monitorName();
// False when a violation ends the process with the monitor's own report (a sanitizer's)
// instead of coming back from takeViolations().
bool collectsViolations();
// Before the first watched call into `library`: loads what recording a violation needs.
void prepare(PluginLibrary& library);
// Sets what child processes started afterwards need (the sanitizer's symbolizer, say).
void prepareChildEnvironment();

// A watched module call starts or ends on this thread; calls nest.
void enterWatchedCall() noexcept;
void leaveWatchedCall() noexcept;
// The host's own work inside a watched call (its answer to a request): not the module's.
void enterHostWork() noexcept;
void leaveHostWork() noexcept;

// What watched calls did since the last take, each function once, in the order first seen.
std::vector<Violation> takeViolations();

// What this watch cannot see in the prepared library, one sentence each; empty where it sees
// everything listed above.
std::vector<std::string> blindSpots();

}  // namespace qnhost::realtime
