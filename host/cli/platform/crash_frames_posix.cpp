#include <dlfcn.h>
#include <execinfo.h>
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

#if !defined(QN_SANITIZER_HANDLES_CRASHES)
namespace {

CrashFrameSink crashSink = nullptr;
const void* ownBase = nullptr;  // where qnhost itself is mapped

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

void onCrash(int /*signal*/, siginfo_t* /*info*/, void* context) {
    // The handler's own frame and the kernel's return trampoline come first; the reader skips
    // what is not the module's.
    void* frames[48];
    const int depth = backtrace(frames, 48);
    const uintptr_t faulted = faultingInstruction(context);
    for (int i = 0; i < depth; ++i) {
        // Every other frame is a return address, one past its call; the reader steps back one
        // byte from each, so the faulting instruction itself is handed on one past it too.
        if (faulted != 0 && reinterpret_cast<uintptr_t>(frames[i]) == faulted) {
            frames[i] = reinterpret_cast<void*>(faulted + 1);
        }
        Dl_info info;
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) {
            crashSink("", reinterpret_cast<uintptr_t>(frames[i]));
            continue;
        }
        crashSink(
            info.dli_fbase == ownBase ? nullptr : info.dli_fname,
            reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(info.dli_fbase));
    }
    // SA_RESETHAND restored the default action: the fault happens again and ends the process,
    // or abort goes on to end it.
}

}  // namespace
#endif

void reportCrashFrames(CrashFrameSink sink) {
#if defined(QN_SANITIZER_HANDLES_CRASHES)
    static_cast<void>(sink);
#else
    crashSink = sink;
    Dl_info own;
    if (dladdr(reinterpret_cast<const void*>(&reportCrashFrames), &own) != 0) {
        ownBase = own.dli_fbase;
    }
    void* warm[4];
    static_cast<void>(backtrace(warm, 4));  // loads the unwinder now, not in the handler
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
#endif
}

}  // namespace qnhost::platform
