// The part every shaper module shares: pin descriptions from the module's pin table, the
// process functions (the curve on the library's kernel path, curve_dispatch.h), the plain one
// installed at open, and the run/sleep policy driven by plug-state changes. `Module` derives
// from ShaperShell<Module> and provides
//
//   using Curve = ...;                                               // curve_definition.h
//   static constexpr std::array<qn::PinRow<Module>, N> pinTable();  // inputs first, output last
//   CurveBlocks<Curve> curveBlocks() const;                          // its pin variables
//   int32_t sleepCountdown;
//
// The shell has no data members, so the module's members follow the QNModule_base part
// directly, and it only overrides base operations, so the virtual table keeps the base order.
#pragma once

#include <cstddef>
#include <cstdint>

#include <qn/QNModule_base.h>
#include <qn/call_descriptor.h>
#include <qn/pin_table.h>
#include <qn/run_sleep_policy.h>

#include "breakpoint_curve.h"
#include "curve_dispatch.h"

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
        setProcessFunction(running(chosenCurvePath()));
    }

    bool getPinProperties(int32_t index, PinProperties* properties) override {
        static constexpr auto kTable = Module::pinTable();
        return qn::describePinFromTable(kTable, self(), index, properties);
    }

    // The run/sleep policy (run_sleep_policy.h) over the table's inputs, announced on its
    // output: any streaming input keeps the module running; otherwise it computes one more
    // block and then asks to sleep.
    void onPlugStateChange(QNPin& /*pin*/) override {
        const CurvePath path = chosenCurvePath();
        qn::applyRunSleepPolicy(*this, inputCount(), inputCount() + 1, self().sleepCountdown,
                                running(path), settling(path));
    }

    // The plain process function: the curve over the run.
    template <CurvePath kPath>
    void shaperProcess(int32_t bufferOffset, int32_t sampleCount) {
        runCurve<typename Module::Curve, kPath>(self(), bufferOffset, sampleCount);
    }

    // Installed while no input streams.
    template <CurvePath kPath>
    void shaperProcessThenSleep(int32_t bufferOffset, int32_t sampleCount) {
        runCurve<typename Module::Curve, kPath>(self(), bufferOffset, sampleCount);
        qn::countDownToSleep(*this, self().sleepCountdown, sampleCount);
    }

  private:
    static CallDescriptor running(CurvePath path) noexcept {
        return visitCurvePath(path, [](auto kPath) {
            return qn::processFunction<ShaperShell,
                                       &ShaperShell::shaperProcess<decltype(kPath)::value>>();
        });
    }
    static CallDescriptor settling(CurvePath path) noexcept {
        return visitCurvePath(path, [](auto kPath) {
            return qn::processFunction<
                ShaperShell, &ShaperShell::shaperProcessThenSleep<decltype(kPath)::value>>();
        });
    }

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
    const Module& self() const noexcept { return static_cast<const Module&>(*this); }
};

}  // namespace qn::shapers
