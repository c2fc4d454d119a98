// The processor time the calling thread has used: what timing on a shared machine measures,
// since time spent waiting for the processor is not in it. thread_time_posix.cpp and
// thread_time_windows.cpp.
#pragma once

namespace qnhost::platform {

double threadSeconds();
// The smallest step by which threadSeconds() moves: a nanosecond or so where the system counts
// the thread's time precisely, a scheduler tick (10 to 16 ms) where it samples it.
double threadClockStep();

}  // namespace qnhost::platform
