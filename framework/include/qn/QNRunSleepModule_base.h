// QNRunSleepModule_base: an optional base for modules whose first pins are inputs and whose
// other pins are outputs. It adds the run/sleep policy of run_sleep_policy.h: the outputs
// announce the strongest plug state among the inputs, a streaming input keeps the module
// running, and otherwise it computes one more block with the latest input values and then asks
// the host to stop calling it, until the next status event. `Module` derives from
// QNRunSleepModule_base<Module> and provides, both public:
//
//   static constexpr int32_t kInputCount;  // pins 0 .. kInputCount - 1 are inputs
//   void process(int32_t bufferOffset, int32_t sampleCount);  // the plain process function
#pragma once

#include <cstdint>

#include <qn/QNModule_base.h>
#include <qn/call_descriptor.h>
#include <qn/run_sleep_policy.h>

template <class Module>
class QNRunSleepModule_base : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;

    // Builds the pins, then runs until the first status event says otherwise.
    // Context: from the dispatcher (plugOpen).
    void open() override {
        QNModule_base::open();
        setProcessFunction(qn::processFunction<Module, &Module::process>());
    }

    // Announces the strongest input state and chooses running or settling.
    // Context: from the event entry (a status event).
    void onPlugStateChange(QNPin& /*pin*/) override {
        qn::applyRunSleepPolicy(
            *this, Module::kInputCount, getPinCount(), sleepCountdown,
            qn::processFunction<Module, &Module::process>(),
            qn::processFunction<QNRunSleepModule_base, &QNRunSleepModule_base::processThenSleep>());
    }

  private:
    // Installed while no input streams. Context: inside process.
    void processThenSleep(int32_t bufferOffset, int32_t sampleCount) {
        static_cast<Module*>(this)->process(bufferOffset, sampleCount);
        qn::countDownToSleep(*this, sleepCountdown, sampleCount);
    }

    int32_t sleepCountdown = 0;
};
