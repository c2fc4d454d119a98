// Combiner: two inputs, three outputs: their sum, their difference and their product (a ring
// modulator, on the host's scale where 1.0 is 10 volts).
#include <array>
#include <cstdint>

#include <qn/module.h>

namespace {

// The run/sleep base announces the inputs' strongest plug state on every output and lets the
// module sleep while no input streams.
class Combiner : public QNRunSleepModule_base<Combiner> {
  public:
    static constexpr int32_t kInputCount = 2;
    using QNRunSleepModule_base::QNRunSleepModule_base;

    bool getPinProperties(int32_t index, PinProperties* pin) override {
        static constexpr std::array<qn::PinRow<Combiner>, 5> kPins{
            qn::streamInput(&Combiner::a, "A", "0"),
            qn::streamInput(&Combiner::b, "B", "0"),
            qn::streamOutput(&Combiner::sum, "Sum"),
            qn::streamOutput(&Combiner::difference, "Difference"),
            qn::streamOutput(&Combiner::product, "Product"),
        };
        return qn::describePinFromTable(kPins, *this, index, pin);
    }

    void process(int32_t bufferOffset, int32_t sampleCount) {
        const qn::ScopedDenormalFlush flush;  // subnormal input costs what any input costs
        for (int32_t i = bufferOffset; i < bufferOffset + sampleCount; ++i) {
            // A host may give an output the block of an input (processing in place), so read
            // both inputs of a sample before writing any output: writing Sum first could
            // overwrite A before Difference and Product have read it.
            const float x = a[i];
            const float y = b[i];
            sum[i] = x + y;
            difference[i] = x - y;
            product[i] = x * y;
        }
    }

  private:
    float* a = nullptr;
    float* b = nullptr;
    float* sum = nullptr;
    float* difference = nullptr;
    float* product = nullptr;
};

constexpr qn::plugin::ModuleTexts kTexts{
    .name = "Combiner",
    .id = "com.example.combiner",
    .about = "Combiner\nSum, difference and product of two inputs\nan example to start from",
};

}  // namespace

const qn::plugin::ModuleTexts& qn::plugin::moduleTexts() noexcept {
    return kTexts;
}

QNModule_base* qn::plugin::createModule(HostCallback callback, void* hostHandle) noexcept {
    return qn::plugin::createInstance<Combiner>(callback, hostHandle);
}
