/*
 * Reads the calling thread's processor-time clock, and that clock's resolution, as seconds; if a
 * call fails, its zeroed timespec gives 0.
 */
#include <time.h>

#include "platform/thread_time.h"

namespace qnhost::platform {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double threadClockStep() {
    timespec resolution{};
    clock_getres(CLOCK_THREAD_CPUTIME_ID, &resolution);
    return static_cast<double>(resolution.tv_sec) + static_cast<double>(resolution.tv_nsec) * 1e-9;
}

}  // namespace qnhost::platform
