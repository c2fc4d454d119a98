/*
 * Runs a job on a pthread of the requested stack size and joins it before returning. The new
 * thread first gives itself a 256 KiB alternate signal stack from malloc and tells the crash code,
 * through watchStackOverflow, where its stack ends and how large its guard is. After the job it
 * clears that watch and takes the alternate stack down again.
 */
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <exception>

#include "platform/crash_frames.h"
#include "platform/stack_thread.h"

namespace qnhost::platform {

namespace {

// Room for the crash handler, which walks and names frames.
constexpr size_t kHandlerStack = 256 * 1024;

// Lives in runOnStack's frame, which stays valid because runOnStack joins the thread before
// returning.
struct Job {
    const std::function<void()>* work;
};

void* start(void* argument) {
    const Job& job = *static_cast<Job*>(argument);
    void* handlerStack = std::malloc(kHandlerStack);
    stack_t alternate{};
    if (handlerStack != nullptr) {
        alternate.ss_sp = handlerStack;
        alternate.ss_size = kHandlerStack;
        // If malloc fails, no alternate stack is set, and the job still runs.
        sigaltstack(&alternate, nullptr);
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* lowest = nullptr;
        size_t size = 0;
        size_t guard = 0;
        pthread_attr_getstack(&attributes, &lowest, &size);
        pthread_attr_getguardsize(&attributes, &guard);
        pthread_attr_destroy(&attributes);
        // Gives the crash code the lowest address of this thread's stack and the size of its
        // guard.
        watchStackOverflow(lowest, guard);
    }
    (*job.work)();
    watchStackOverflow(nullptr, 0);
    if (handlerStack != nullptr) {
        // Disabled before the free, so a signal can never be delivered onto memory already
        // returned to the heap.
        alternate.ss_flags = SS_DISABLE;
        sigaltstack(&alternate, nullptr);
        std::free(handlerStack);
    }
    return nullptr;
}

}  // namespace

bool runOnStack(size_t kib, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attributes, kib * 1024);
    Job job{&work};
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, start, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        // The join keeps `job` and `work` alive for as long as the thread uses them.
        pthread_join(thread, nullptr);
    }
    return started;
}

}  // namespace qnhost::platform
