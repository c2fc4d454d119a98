#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <initializer_list>

#include "platform/crash_frames.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(realtime_sanitizer)
#define QN_SANITIZER_HANDLES_CRASHES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QN_SANITIZER_HANDLES_CRASHES 1
#endif

namespace qnhost::platform {

namespace {

const void* ownBase = nullptr;  // where qnhost itself is mapped

const void* ownImageBase() {
    if (ownBase == nullptr) {
        Dl_info own;
        if (dladdr(reinterpret_cast<const void*>(&reportCurrentFrames), &own) != 0) {
            ownBase = own.dli_fbase;
        }
    }
    return ownBase;
}

// Each frame as its library's path and the address within it; `faulted`, the instruction a
// fault stopped at, is handed on one past itself like the return addresses around it.
void sendFrames(CrashFrameSink sink, void* const* frames, int depth, uintptr_t faulted) {
    for (int i = 0; i < depth; ++i) {
        // Every other frame is a return address, one past its call; the reader steps back one
        // byte from each.
        auto address = reinterpret_cast<uintptr_t>(frames[i]);
        if (faulted != 0 && address == faulted) {
            address = faulted + 1;
        }
        Dl_info info;
        if (dladdr(reinterpret_cast<const void*>(address), &info) == 0 ||
            info.dli_fname == nullptr) {
            sink("", address);
            continue;
        }
        sink(info.dli_fbase == ownBase ? nullptr : info.dli_fname,
             address - reinterpret_cast<uintptr_t>(info.dli_fbase));
    }
}

}  // namespace

void reportCurrentFrames(CrashFrameSink sink) {
    ownImageBase();
    void* frames[48];
    const int depth = backtrace(frames, 48);
    sendFrames(sink, frames, depth, 0);
}

namespace {

// The watched stack and its thread, read by the crash handler.
const char* volatile stackLowest = nullptr;
volatile size_t stackGuard = 0;
pthread_t stackThread{};

}  // namespace

void watchStackOverflow(const void* lowest, size_t guard) noexcept {
    stackThread = pthread_self();
    stackGuard = guard;
    stackLowest = static_cast<const char*>(lowest);
}

const void* watchedStackLowest() noexcept {
    return stackLowest;
}

#if !defined(QN_SANITIZER_HANDLES_CRASHES)
namespace {

CrashFrameSink crashSink = nullptr;
void (*overflowSink)() = nullptr;

// The interrupted thread's stack pointer.
uintptr_t stackPointer(const void* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(
        static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(
        static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ESP]);
#else
    static_cast<void>(context);
    return UINTPTR_MAX;
#endif
}

// A fault in the guard below the watched stack (a frame that probes its pages on the way
// down), or with the stack pointer already below the stack's end (one that does not).
bool overflowed(const siginfo_t* info, const void* context) {
    const auto lowest = reinterpret_cast<uintptr_t>(stackLowest);
    if (lowest == 0 || info == nullptr || pthread_equal(pthread_self(), stackThread) == 0) {
        return false;
    }
    const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
    constexpr uintptr_t kPage = 4096;
    const uintptr_t guardStart = lowest - stackGuard - kPage;
    return (fault >= guardStart && fault < lowest + kPage) || stackPointer(context) < lowest;
}

// The instruction that faulted, from the interrupted context.
uintptr_t faultingInstruction(const void* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(
        static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(
        static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#else
    static_cast<void>(context);
    return 0;
#endif
}

void onCrash(int signal, siginfo_t* info, void* context) {
    if ((signal == SIGSEGV || signal == SIGBUS) && overflowSink != nullptr &&
        overflowed(info, context)) {
        overflowSink();
    }
    // The handler's own frame and the kernel's return trampoline come first; the reader skips
    // what is not the module's.
    void* frames[48];
    const int depth = backtrace(frames, 48);
    sendFrames(crashSink, frames, depth, faultingInstruction(context));
    // SA_RESETHAND restored the default action: the fault happens again and ends the process,
    // or abort goes on to end it.
}

}  // namespace
#endif

void reportCrashFrames(CrashFrameSink sink, void (*onStackOverflow)()) {
#if defined(QN_SANITIZER_HANDLES_CRASHES)
    static_cast<void>(sink);
    static_cast<void>(onStackOverflow);
#else
    crashSink = sink;
    overflowSink = onStackOverflow;
    ownImageBase();
    void* warm[4];
    static_cast<void>(backtrace(warm, 4));  // loads the unwinder now, not in the handler
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    // On the thread's alternate stack where it has one: an overflow leaves no room on its own.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
#endif
}

}  // namespace qnhost::platform
