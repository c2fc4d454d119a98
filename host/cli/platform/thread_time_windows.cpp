#include <windows.h>

#include <algorithm>

#include "platform/thread_time.h"

namespace qnhost::platform {

namespace {

// The thread's cycle counter, read as seconds: its rate is learnt once against the performance
// counter, taking the fastest of a few short spins (a spin the scheduler interrupts counts
// fewer cycles, never more). Zero where the system has no such counter (Wine).
double cyclesPerSecond() {
    static const double rate = [] {
        ULONG64 probe = 0;
        if (QueryThreadCycleTime(GetCurrentThread(), &probe) == 0) {
            return 0.0;
        }
        LARGE_INTEGER frequency{}, start{}, now{};
        QueryPerformanceFrequency(&frequency);
        double fastest = 0.0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            ULONG64 before = 0, after = 0;
            QueryPerformanceCounter(&start);
            QueryThreadCycleTime(GetCurrentThread(), &before);
            do {
                QueryPerformanceCounter(&now);
            } while (now.QuadPart - start.QuadPart < frequency.QuadPart / 500);  // 2 ms
            QueryThreadCycleTime(GetCurrentThread(), &after);
            const double seconds = static_cast<double>(now.QuadPart - start.QuadPart) /
                                   static_cast<double>(frequency.QuadPart);
            fastest = std::max(fastest, static_cast<double>(after - before) / seconds);
        }
        return fastest;
    }();
    return rate;
}

// User and kernel time of the thread, which the system counts in scheduler ticks.
double tickedSeconds() {
    FILETIME created{}, ended{}, kernel{}, user{};
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<ULONG64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
}

}  // namespace

double threadSeconds() {
    const double rate = cyclesPerSecond();
    if (rate > 0.0) {
        ULONG64 cycles = 0;
        QueryThreadCycleTime(GetCurrentThread(), &cycles);
        return static_cast<double>(cycles) / rate;
    }
    return tickedSeconds();
}

double threadClockStep() {
    static const double step = [] {
        const double rate = cyclesPerSecond();
        if (rate > 0.0) {
            return 1.0 / rate;
        }
        // Spins until the ticked time moves twice, so that the second move is a whole step;
        // gives up at a tenth of a second.
        const double first = tickedSeconds();
        double moved = first;
        while (moved == first) {
            moved = tickedSeconds();
        }
        double next = moved;
        while (next == moved && next - first < 0.1) {
            next = tickedSeconds();
        }
        return std::min(next - moved, 0.1);
    }();
    return step;
}

}  // namespace qnhost::platform
