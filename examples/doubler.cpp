// Doubler: the smallest module worth building. One input, one output, twice the input.
//
// Every module has the parts this file has: a class with a pin table and a process function,
// the texts a host shows, and a factory. The framework supplies the rest, the library's two
// exports among it, and one include brings in all of it.
#include <array>
#include <cstdint>

#include <qn/module.h>

// Nothing of the module needs to be seen outside the library: the host finds it through the
// framework's two exports alone.
namespace {

// QNRunSleepModule_base keeps the module cheap when nothing moves: while the input streams the
// process function runs on every call; once the input holds still, the module computes one
// more block and asks the host to stop calling it, as the output can no longer change. It also
// announces the output's plug state (the input's), which tells a module fed by this one
// whether it may sleep too.
class Doubler : public QNRunSleepModule_base<Doubler> {
  public:
    // Pins 0 .. kInputCount - 1 are inputs, the rest outputs: the base needs to know which.
    static constexpr int32_t kInputCount = 1;
    using QNRunSleepModule_base::QNRunSleepModule_base;

    // The host asks for the pins one index at a time, in this order, and numbers them so.
    // Declaring them as a table answers each index, and refuses every other, in one place.
    bool getPinProperties(int32_t index, PinProperties* pin) override {
        static constexpr std::array<qn::PinRow<Doubler>, 2> kPins{
            qn::streamInput(&Doubler::in, "In", "0"),  // the default, in volts
            qn::streamOutput(&Doubler::out, "Out"),
        };
        return qn::describePinFromTable(kPins, *this, index, pin);
    }

    // The host's audio thread calls this for each run of samples: only the positions
    // bufferOffset .. bufferOffset + sampleCount - 1 of each block are this call's. It must
    // not allocate, lock or wait, or the host's audio stalls.
    void process(int32_t bufferOffset, int32_t sampleCount) {
        // Many processors take a slow path for subnormal numbers; counted as zero here, a
        // signal fading out costs no more than a loud one. The thread's mode comes back after.
        const qn::ScopedDenormalFlush flush;
        for (int32_t i = bufferOffset; i < bufferOffset + sampleCount; ++i) {
            out[i] = 2.0f * in[i];
        }
    }

  private:
    // The host stores here the address of each pin's block of samples (1.0 is 10 volts). They
    // are the host's: the module reads them and never writes them.
    float* in = nullptr;
    float* out = nullptr;
};

// What the host shows. A host takes two modules of one identifier for the same module: before
// shipping a module of your own, make it a name under a domain that is yours.
constexpr qn::plugin::ModuleTexts kTexts{
    .name = "Doubler",
    .id = "com.example.doubler",
    .about = "Doubler\nTwice its input\nan example to start from",
};

}  // namespace

// The framework's exports call these two.
const qn::plugin::ModuleTexts& qn::plugin::moduleTexts() noexcept {
    return kTexts;
}

QNModule_base* qn::plugin::createModule(HostCallback callback, void* hostHandle) noexcept {
    return qn::plugin::createInstance<Doubler>(callback, hostHandle);
}
