// Glide: "Out" moves toward "Target" by "Step" per sample (on the host's scale, where 1.0 is
// 10 volts; 0 or less jumps) and lands on it exactly. "Remaining", a value output, says how far
// Out is from Target after each process call.
//
// It sleeps by a rule of its own, which the run/sleep base cannot know: not one block after
// Target stops streaming, but once Out has landed on a Target that holds still. Until then Out
// keeps moving, however still the input.
#include <array>
#include <cmath>
#include <cstdint>

#include <qn/module.h>

namespace {

class Glide : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;

    void open() override {
        QNModule_base::open();
        setProcessFunction(qn::processFunction<Glide, &Glide::process>());
    }

    bool getPinProperties(int32_t index, PinProperties* pin) override {
        // A value output has no row in pin tables: it is described by hand. The host reads its
        // variable after every process call.
        if (index == kRemainingIndex) {
            qn::describePin(pin, &remaining, pinOutput, floatValue, "Remaining", nullptr);
            return true;
        }
        static constexpr std::array<qn::PinRow<Glide>, 3> kPins{
            qn::streamInput(&Glide::target, "Target", "0"),
            qn::floatInput(&Glide::step, "Step", "0.0078125"),
            qn::streamOutput(&Glide::out, "Out"),
        };
        return qn::describePinFromTable(kPins, *this, index, pin);
    }

    // The host tells the module of every change of an input's plug state (streaming, idle, or
    // oneShot for a new held value), and of a new value on a value pin. Any of them may set Out
    // moving again, so Out streams until the module says otherwise.
    void onPlugStateChange(QNPin& pin) override {
        if (pin.getIndex() == kTargetSlot) {
            targetStreams = pin.getStatus() == streaming;
        }
        if (hasPin(kOutSlot)) {
            getPin(kOutSlot).transmitStatus(getSampleClock(), streaming);
        }
    }

    void process(int32_t bufferOffset, int32_t sampleCount) {
        if (sampleCount <= 0) {
            return;  // nothing to do, and no last sample to read below
        }
        const qn::ScopedDenormalFlush flush;  // subnormal targets cost what any target costs
        float at = position;
        for (int32_t i = bufferOffset; i < bufferOffset + sampleCount; ++i) {
            at = towards(at, target[i]);
            out[i] = at;
        }
        position = at;
        const float last = target[bufferOffset + sampleCount - 1];
        remaining = std::fabs(last - at);
        // Landed on a target that holds still: Out cannot change until the host says something
        // new, so announce it idle (a module fed by it may sleep too) and ask the host to stop
        // calling. A sleeping module's outputs hold their last sample; the next status event
        // wakes it.
        if (!targetStreams && at == last) {
            if (hasPin(kOutSlot)) {
                getPin(kOutSlot).transmitStatus(getSampleClock(), idle);
            }
            callHost(hostSleep);
        }
    }

  private:
    static constexpr int32_t kTargetSlot = 0;
    static constexpr int32_t kOutSlot = 2;
    static constexpr int32_t kRemainingIndex = 3;

    float towards(float from, float to) const {
        if (!(step > 0.0f) || std::fabs(to - from) <= step) {
            return to;
        }
        return to > from ? from + step : from - step;
    }

    float* target = nullptr;
    float step = 0.0f;
    float* out = nullptr;
    float remaining = 0.0f;
    float position = 0.0f;  // Out's last sample, carried into the next run
    bool targetStreams = false;
};

constexpr qn::plugin::ModuleTexts kTexts{
    .name = "Glide",
    .id = "com.example.glide",
    .about = "Glide\nGlides to its target and sleeps there\nan example to start from",
};

}  // namespace

const qn::plugin::ModuleTexts& qn::plugin::moduleTexts() noexcept {
    return kTexts;
}

QNModule_base* qn::plugin::createModule(HostCallback callback, void* hostHandle) noexcept {
    return qn::plugin::createInstance<Glide>(callback, hostHandle);
}
