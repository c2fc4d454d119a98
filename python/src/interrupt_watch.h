// Lets Ctrl-C stop a long run between two blocks. The run goes on without the interpreter
// lock; every so often (by samples, blocks and time) the watch takes the lock for a moment
// and lets Python handle the signals that came in. When a handler raises (KeyboardInterrupt),
// the watch throws Interrupted with the Python error still set, and the streaming routine ends
// the run there. Only the main thread handles signals, so elsewhere the watch does nothing.
#pragma once

#include <chrono>
#include <cstdint>

namespace qnpy {

struct Interrupted {};

class InterruptWatch {
  public:
    // Notes the thread that makes the watch; call with the interpreter lock held.
    InterruptWatch();
    // After each block, without the interpreter lock.
    void blockDone(int32_t samples);
    // The main thread's identity, noted once with the lock held.
    static void noteMainThread();

  private:
    using Clock = std::chrono::steady_clock;
    bool mainThread = false;
    int64_t samplesSinceLook = 0;
    int32_t blocksSinceLook = 0;
    Clock::time_point lastCheck;
};

}  // namespace qnpy
