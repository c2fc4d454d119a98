// QNRunSleepModule_base: an optional base for modules whose first pins are inputs and whose
// other pins are outputs. It adds the run/sleep policy that keeps idle modules cheap: the
// outputs announce the strongest plug state among the inputs, a streaming input keeps the
// module running, and otherwise it computes one more block with the latest input values and
// then asks the host to stop calling it, until the next status event. `Module` derives from
// QNRunSleepModule_base<Module> and provides, both public:
//
//   static constexpr int32_t kInputCount;                    // pins 0 .. kInputCount - 1 are
//   inputs void process(int32_t bufferOffset, int32_t sampleCount);  // the plain process function
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "QNModule_base.h"
#include "call_descriptor.h"

template <class Module>
class QNRunSleepModule_base : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;

    // Builds the pins, then runs until the first status event says otherwise.
    void open() override {
        QNModule_base::open();
        setProcessFunction(qn::processFunction<Module, &Module::process>());
    }

    void onPlugStateChange(QNPin& /*pin*/) override {
        const int32_t pinCount = getPinCount();
        const int32_t inputCount = std::clamp<int32_t>(Module::kInputCount, 0, pinCount);
        PlugState combined = idle;
        for (int32_t slot = 0; slot < inputCount; ++slot) {
            if (getPin(slot).isBound()) {
                combined = std::max(combined, getPin(slot).getStatus());
            }
        }
        if (inputCount < pinCount) {
            const int32_t clock = getSampleClock();
            for (int32_t slot = inputCount; slot < pinCount; ++slot) {
                if (getPin(slot).isBound()) {
                    getPin(slot).transmitStatus(clock, combined);
                }
            }
        }
        if (combined >= streaming) {
            setProcessFunction(qn::processFunction<Module, &Module::process>());
        } else {
            sleepCountdown = getBlockSize();
            setProcessFunction(qn::processFunction<QNRunSleepModule_base,
                                                   &QNRunSleepModule_base::processThenSleep>());
        }
    }

  private:
    // Installed while no input streams. Once the countdown has run out it asks on every call,
    // since only a status event resets it.
    void processThenSleep(int32_t bufferOffset, int32_t sampleCount) {
        static_cast<Module*>(this)->process(bufferOffset, sampleCount);
        // Saturates instead of wrapping: a module called for ages while asleep stays asleep.
        const int64_t remaining = static_cast<int64_t>(sleepCountdown) - sampleCount;
        sleepCountdown = static_cast<int32_t>(std::clamp<int64_t>(
            remaining, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        if (sleepCountdown <= 0) {
            callHost(hostSleep, 0, 0, nullptr, 0.0f);
        }
    }

    int32_t sleepCountdown = 0;
};
