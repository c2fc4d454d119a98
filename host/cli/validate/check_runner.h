// Runs one check (or the loading of a plug-in) in a child copy of qnhost with a time limit, so
// that a plug-in that crashes or hangs is reported instead of taking qnhost down with it; or,
// for a debugger, in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qnhost::validate {

enum class Outcome { kPassed, kFailed, kCrashed, kSkipped, kNotRun };

struct CheckResult {
    Outcome outcome = Outcome::kPassed;
    std::string detail;  // the reason; for a pass, a note or nothing
    double seconds = 0.0;
    bool timedOut = false;
};

// The stack of the thread that runs a check's module calls, unless --stack-size says more or
// less: what many hosts give their audio threads, and far less than a process's main thread.
inline constexpr size_t kDefaultStackKiB = 512;

struct CheckRequest {
    std::string plugin;
    std::vector<std::string> companions;
    std::string check;  // a check's name, or kDescribe
    uint32_t seed = 1;
    bool strict = false;  // the run includes the strict level
    size_t stackKiB = kDefaultStackKiB;
    // A folder for the files the check makes, which validate removes once the check has ended
    // however it ended; empty for the system's temporary folder.
    std::string scratch;
};

// Not a check: loads the library and answers its label as the detail of a pass.
inline constexpr const char* kDescribe = "describe";

// The hidden subcommand that runs one request in a child, and its options.
inline constexpr const char* kChildCommand = "validate-check";
inline constexpr const char* kChannelOption = "--report-channel";

CheckResult runInChild(const CheckRequest& request, double timeoutSeconds);
// In this process: nothing protects it from a crash or a hang.
CheckResult runHere(const CheckRequest& request);
// The child's side: runs `request`, reports over the channel and ends the process.
[[noreturn]] void serveChildRequest(const CheckRequest& request, const std::string& channelToken);

const char* outcomeName(Outcome outcome);

}  // namespace qnhost::validate
