// The part every shaper module shares: pin descriptions from the module's pin table, the
// plain process function installed at open, and the run/sleep policy driven by plug-state
// changes. `Module` derives from ShaperShell<Module> and provides
//
//   static constexpr std::array<qn::PinRow<Module>, N> pinTable();  // inputs first, output last
//   void shaperProcess(int32_t bufferOffset, int32_t sampleCount);
//   int32_t sleepCountdown;
//
// The shell has no data members, so the module's members follow the QNModule_base part
// directly, and it only overrides base operations, so the virtual table keeps the base order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QNModule_base.h"
#include "call_descriptor.h"
#include "pin_table.h"
#include "run_sleep_policy.h"

namespace qn::shapers {

template <class Module>
class ShaperShell : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;

    void open() override {
        static_assert(sizeof(ShaperShell) == sizeof(QNModule_base),
                      "the module's pin variables must follow the base part directly");
        static_assert(inputsThenOutput(), "a shaper's pin table lists its inputs, then one output");
        QNModule_base::open();
        setProcessFunction(qn::processFunction<Module, &Module::shaperProcess>());
    }

    bool getPinProperties(int32_t index, PinProperties* properties) override {
        static constexpr auto kTable = Module::pinTable();
        return qn::describePinFromTable(kTable, self(), index, properties);
    }

    // The run/sleep policy (run_sleep_policy.h) over the table's inputs, announced on its
    // output: any streaming input keeps the module running; otherwise it computes one more
    // block and then asks to sleep.
    void onPlugStateChange(QNPin& /*pin*/) override {
        qn::applyRunSleepPolicy(
            *this, inputCount(), inputCount() + 1, self().sleepCountdown,
            qn::processFunction<Module, &Module::shaperProcess>(),
            qn::processFunction<ShaperShell, &ShaperShell::shaperProcessThenSleep>());
    }

    // Installed while no input streams.
    void shaperProcessThenSleep(int32_t bufferOffset, int32_t sampleCount) {
        self().shaperProcess(bufferOffset, sampleCount);
        qn::countDownToSleep(*this, self().sleepCountdown, sampleCount);
    }

  private:
    // Every table lists its inputs first and its one output last (checked at open).
    static constexpr int32_t inputCount() noexcept {
        return static_cast<int32_t>(Module::pinTable().size()) - 1;
    }
    static constexpr bool inputsThenOutput() noexcept {
        constexpr auto kTable = Module::pinTable();
        for (std::size_t index = 0; index < kTable.size(); ++index) {
            if ((kTable[index].direction == pinOutput) != (index + 1 == kTable.size())) {
                return false;
            }
        }
        return true;
    }

    Module& self() noexcept { return static_cast<Module&>(*this); }
};

}  // namespace qn::shapers
