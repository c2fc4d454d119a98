// Sequencer: steps through four voltages, one per beat, at a tempo in beats per minute. Each
// step begins in a call the module schedules with the host, which delivers it at the very
// sample it names, whatever the block size: the steps fall on exact samples.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <qn/module.h>

namespace {

constexpr int32_t kStepCount = 4;
constexpr float kSlowest = 1.0f;  // beats per minute
constexpr float kFastest = 6000.0f;
constexpr float kDefaultTempo = 120.0f;

// Derived from QNModule_base directly: the output changes with no input streaming, so the
// module runs on every call and never asks to sleep.
class Sequencer : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;

    bool getPinProperties(int32_t index, PinProperties* pin) override {
        static constexpr std::array<qn::PinRow<Sequencer>, kStepCount + 2> kPins{
            qn::floatInput(&Sequencer::tempo, "Tempo (BPM)", "120"),
            qn::floatInput(&Sequencer::volts1, "Step 1 (V)", "0"),
            qn::floatInput(&Sequencer::volts2, "Step 2 (V)", "2.5"),
            qn::floatInput(&Sequencer::volts3, "Step 3 (V)", "5"),
            qn::floatInput(&Sequencer::volts4, "Step 4 (V)", "7.5"),
            qn::streamOutput(&Sequencer::out, "Out"),
        };
        return qn::describePinFromTable(kPins, *this, index, pin);
    }

    void open() override {
        QNModule_base::open();  // builds the pins: first, before anything uses them
        setProcessFunction(qn::processFunction<Sequencer, &Sequencer::process>());
        if (started) {
            return;  // a host may open twice; a second chain of steps would run twice as fast
        }
        started = true;
        // A host knows an output's plug state only from the module. This one changes by
        // itself, so it streams: modules downstream that sleep on still inputs keep running.
        if (hasPin(kOutSlot)) {
            getPin(kOutSlot).transmitStatus(getSampleClock(), streaming);
        }
        // The host writes value pins after open, before the first run: the first step is a
        // call at the current sample too, so that it reads the tempo the host wrote.
        nextBeat = static_cast<uint32_t>(getSampleClock());
        step = kStepCount - 1;  // the first call moves on to step 1
        scheduleCall(static_cast<int32_t>(nextBeat),
                     qn::scheduledCall<Sequencer, &Sequencer::nextStep>());
    }

    // Runs at the sample the host's clock names, between process calls. It queues the next
    // step itself, so one call is queued at a time, and a new tempo counts from the next beat.
    void nextStep() {
        step = (step + 1) % kStepCount;
        const uint32_t beat = beatInSamples();
        const auto now = static_cast<uint32_t>(getSampleClock());
        nextBeat += beat;  // the clock wraps around, and so does this
        // A host whose clock has moved on past the beat (set anew, say): count from now.
        if (static_cast<int32_t>(nextBeat - now) <= 0) {
            nextBeat = now + beat;
        }
        scheduleCall(static_cast<int32_t>(nextBeat),
                     qn::scheduledCall<Sequencer, &Sequencer::nextStep>());
    }

    // Holds the step's voltage for the run; a new voltage for the step shows at once.
    void process(int32_t bufferOffset, int32_t sampleCount) {
        static constexpr std::array<float Sequencer::*, kStepCount> kVolts{
            &Sequencer::volts1, &Sequencer::volts2, &Sequencer::volts3, &Sequencer::volts4};
        std::fill_n(out + bufferOffset, std::max(sampleCount, 0), level(this->*kVolts[step]));
    }

  private:
    static constexpr int32_t kOutSlot = kStepCount + 1;

    // The host may write any float into a value pin, NaN and infinities too, and set any rate:
    // each is kept within sense before it is used.
    static float level(float stepVolts) {
        return std::isfinite(stepVolts) ? std::clamp(stepVolts, -10.0f, 10.0f) / 10.0f : 0.0f;
    }

    uint32_t beatInSamples() {
        const float bpm =
            std::isfinite(tempo) ? std::clamp(tempo, kSlowest, kFastest) : kDefaultTempo;
        const double samples = 60.0 * getSampleRate() / bpm;
        if (!(samples >= 1.0)) {
            return 1;
        }
        return samples < 1.0e9 ? static_cast<uint32_t>(samples + 0.5) : 1'000'000'000u;
    }

    float tempo = kDefaultTempo;  // value pins: the host writes the numbers themselves here
    float volts1 = 0.0f;
    float volts2 = 0.0f;
    float volts3 = 0.0f;
    float volts4 = 0.0f;
    float* out = nullptr;
    int32_t step = 0;
    uint32_t nextBeat = 0;  // the sample clock of the queued call
    bool started = false;
};

constexpr qn::plugin::ModuleTexts kTexts{
    .name = "Sequencer",
    .id = "com.example.sequencer",
    .about = "Sequencer\nFour voltages in turn, one per beat\nan example to start from",
};

}  // namespace

const qn::plugin::ModuleTexts& qn::plugin::moduleTexts() noexcept {
    return kTexts;
}

QNModule_base* qn::plugin::createModule(HostCallback callback, void* hostHandle) noexcept {
    return qn::plugin::createInstance<Sequencer>(callback, hostHandle);
}
