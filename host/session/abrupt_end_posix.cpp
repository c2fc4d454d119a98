#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "session/abrupt_end.h"
#include "session/abrupt_end_files.h"

namespace qnhost::platform {

namespace {

void unlinkFile(const char* path) noexcept {
    unlink(path);
}

void writeAll(const char* text) noexcept {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void endOnInterrupt(int signal) {
    removeTrackedFiles(&unlinkFile);
    // Ended as the signal would have ended it, so that a shell sees the interrupt.
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigaction(signal, &usual, nullptr);
    raise(signal);
}

std::atomic<CrashReport> crashReport{nullptr};

struct CrashSignal {
    int number;
    const char* name;
};
constexpr std::array<CrashSignal, 5> kCrashSignals{{
    {SIGSEGV, "SIGSEGV, a bad memory access"},
    {SIGBUS, "SIGBUS, a bad memory access"},
    {SIGILL, "SIGILL, an illegal instruction"},
    {SIGFPE, "SIGFPE, an arithmetic fault"},
    {SIGABRT, "SIGABRT, an abort"},
}};

void onCrash(int signal) {
    const CrashReport report = crashReport.load();
    if (report != nullptr) {
        for (const CrashSignal& crash : kCrashSignals) {
            if (crash.number == signal) {
                report(crash.name);
            }
        }
    }
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigaction(signal, &usual, nullptr);
    raise(signal);
}

// A module that overflows its stack crashes too: the handler needs a stack of its own.
void useOwnSignalStack() noexcept {
    static std::array<char, 1 << 16> signalStack;
    stack_t stack{};
    stack.ss_sp = signalStack.data();
    stack.ss_size = signalStack.size();
    sigaltstack(&stack, nullptr);
}

}  // namespace

void forgetPlatformFileState(const char* /*path*/) noexcept {
    // Removing a file leaves every descriptor open on it working: nothing more is kept.
}

void endAbruptly(const char* line, int status) noexcept {
    writeAll("qnhost: ");
    writeAll(line);
    writeAll("\n");
    removeTrackedFiles(&unlinkFile);
    _exit(status);
}

void awaitAbruptEnd() noexcept {
    // Removing a file here leaves every descriptor open on it working: nothing to wait for.
}

void removeFilesWhenInterrupted() noexcept {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = &endOnInterrupt;
        sigemptyset(&action.sa_mask);
        struct sigaction before {};
        // An interrupt ignored by whoever started qnhost (nohup, a background job) stays so.
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

void setCrashReport(CrashReport report) noexcept {
    crashReport.store(report);
    static std::atomic<bool> installed{false};
    if (report == nullptr || installed.exchange(true)) {
        return;
    }
    useOwnSignalStack();
    for (const CrashSignal& crash : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = &onCrash;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(crash.number, &action, nullptr);
    }
}

}  // namespace qnhost::platform
