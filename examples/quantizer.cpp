// Quantizer: rounds its input to whole steps of a volt, the number of steps set by a value pin
// (12, semitones at one volt per octave, by default), rounding to the nearest step or down as
// a second value pin says.
//
// A value pin carries one number rather than a block of samples: the host writes the number
// itself into the module's variable, exactly as wide as the pin's type.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <qn/module.h>

namespace {

constexpr int32_t kFewestSteps = 1;
constexpr int32_t kMostSteps = 1200;  // cents

// The run/sleep base counts value pins among the inputs: the host tells the module of a new
// value with a status event, which wakes it for one more block with that value.
class Quantizer : public QNRunSleepModule_base<Quantizer> {
  public:
    static constexpr int32_t kInputCount = 3;
    using QNRunSleepModule_base::QNRunSleepModule_base;

    bool getPinProperties(int32_t index, PinProperties* pin) override {
        static constexpr std::array<qn::PinRow<Quantizer>, 4> kPins{
            qn::streamInput(&Quantizer::in, "In", "0"),
            // A value pin's row names a variable of its type; the default text is the number.
            qn::int32Input(&Quantizer::stepsPerVolt, "Steps per volt", "12"),
            qn::byteInput(&Quantizer::roundDown, "Round down", "0"),
            qn::streamOutput(&Quantizer::out, "Out"),
        };
        return qn::describePinFromTable(kPins, *this, index, pin);
    }

    void process(int32_t bufferOffset, int32_t sampleCount) {
        // The host writes value pins between calls, never during one: read them here, where
        // they are used, once per call. A copy taken in open() would miss every later value.
        // The host may write any number of the type, so keep it within sense.
        const int32_t steps = std::clamp(stepsPerVolt, kFewestSteps, kMostSteps);
        const float stepsPerUnit = 10.0f * static_cast<float>(steps);  // 1.0 is 10 volts
        const bool down = roundDown != 0;
        // Subnormal input costs no more than any other, on every processor.
        const qn::ScopedDenormalFlush flush;
        for (int32_t i = bufferOffset; i < bufferOffset + sampleCount; ++i) {
            const float position = in[i] * stepsPerUnit;
            // To the nearest step (a half to the even one), or down.
            out[i] = (down ? std::floor(position) : std::nearbyint(position)) / stepsPerUnit;
        }
    }

  private:
    float* in = nullptr;
    int32_t stepsPerVolt = 12;  // written by the host: the value itself, not an address
    uint8_t roundDown = 0;
    float* out = nullptr;
};

constexpr qn::plugin::ModuleTexts kTexts{
    .name = "Quantizer",
    .id = "com.example.quantizer",
    .about = "Quantizer\nRounds its input to steps of a volt\nan example to start from",
};

}  // namespace

const qn::plugin::ModuleTexts& qn::plugin::moduleTexts() noexcept {
    return kTexts;
}

QNModule_base* qn::plugin::createModule(HostCallback callback, void* hostHandle) noexcept {
    return qn::plugin::createInstance<Quantizer>(callback, hostHandle);
}
