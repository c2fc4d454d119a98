// The run/sleep policy that keeps idle modules cheap, for modules whose first pins are inputs
// and whose later pins are outputs: the outputs announce the strongest plug state among the
// inputs; a streaming input keeps the plain process function installed; otherwise the module
// computes one more block with the latest input values and then asks the host to stop calling
// it, until the next status event. Free functions over the module and its countdown, so that
// a module keeps the countdown wherever its own layout wants it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include <qn/QNModule_base.h>

namespace qn {

// The largest plug state among input slots 0 .. inputCount - 1; a slot the host did not count
// or that open left unbound counts as idle.
inline PlugState strongestInputState(QNModule_base& module, int32_t inputCount) noexcept {
    PlugState strongest = inputCount > 0 ? std::numeric_limits<PlugState>::min() : PlugState{idle};
    for (int32_t slot = 0; slot < inputCount; ++slot) {
        const bool bound = module.hasPin(slot) && module.getPin(slot).isBound();
        strongest = std::max(strongest, bound ? module.getPin(slot).getStatus() : PlugState{idle});
    }
    return strongest;
}

// For every status event: announces the inputs' strongest state on the bound output slots
// inputCount .. outputEnd - 1 at the current sample clock, then installs `run` while an input
// streams, or else restarts the countdown at the block size and installs `settle`.
inline void applyRunSleepPolicy(QNModule_base& module, int32_t inputCount, int32_t outputEnd,
                                int32_t& sleepCountdown, CallDescriptor run,
                                CallDescriptor settle) {
    const PlugState strongest = strongestInputState(module, inputCount);
    bool clockRead = false;
    int32_t clock = 0;
    for (int32_t slot = std::max(inputCount, 0); slot < outputEnd; ++slot) {
        if (module.hasPin(slot) && module.getPin(slot).isBound()) {
            if (!clockRead) {
                clock = module.getSampleClock();
                clockRead = true;
            }
            module.getPin(slot).transmitStatus(clock, strongest);
        }
    }
    if (strongest >= streaming) {
        module.setProcessFunction(run);
    } else {
        sleepCountdown = module.getBlockSize();
        module.setProcessFunction(settle);
    }
}

// After each run of the settling process function: counts the run's samples down, saturating
// rather than wrapping so that a module called for ages while asleep stays asleep, and asks
// the host to sleep once the countdown has run out (on every later run too: only a status
// event resets it).
inline void countDownToSleep(QNModule_base& module, int32_t& sleepCountdown, int32_t sampleCount) {
    const int64_t remaining = static_cast<int64_t>(sleepCountdown) - sampleCount;
    sleepCountdown = static_cast<int32_t>(std::clamp<int64_t>(
        remaining, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    if (sleepCountdown <= 0) {
        module.callHost(hostSleep, 0, 0, nullptr, 0.0f);
    }
}

}  // namespace qn
