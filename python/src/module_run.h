// One instance driven from Python: the only code of the `qn` package that talks to the host
// library. A run takes plain pointers and numbers, so that the binding can let go of the
// interpreter lock for all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hosted_module.h"
#include "session/plugin_session.h"

namespace qnpy {

// An input that streams: `samples` holds the whole run, on the host scale (1.0 is 10 volts).
struct StreamInput {
    int32_t slot = 0;
    const float* samples = nullptr;
};

// An input held for the whole run: a stream input at one sample value, a value pin at one
// value of its datatype.
struct HeldInput {
    int32_t slot = 0;
    float sample = 0.0f;
    std::optional<qnhost::PinValue> value;  // set for a value pin, in place of `sample`
};

// Where one output's samples of the whole run go.
struct OutputTarget {
    int32_t slot = 0;
    float* samples = nullptr;
};

struct RunPlan {
    int64_t frames = 0;
    std::vector<StreamInput> streams;
    std::vector<HeldInput> held;  // every input that does not stream
    std::vector<OutputTarget> outputs;
};

class ModuleRun {
  public:
    // Makes, sets up and opens an instance; throws qnhost::HostError.
    ModuleRun(std::shared_ptr<const qnhost::PluginSession> session, double sampleRate,
              int32_t blockSize);
    ~ModuleRun();
    ModuleRun(const ModuleRun&) = delete;
    ModuleRun& operator=(const ModuleRun&) = delete;

    // Streams the plan through the instance in blocks of the block size, delivering the events
    // the module queued at their time. Before the first block each input's plug state is
    // announced where it changed: streaming for a stream, idle for a held input, oneShot for a
    // held input whose value changed since the last run. A module that asked to sleep is not
    // called; its outputs hold their last sample until it is woken.
    void run(const RunPlan& plan);

    // Delivers a status event now, for pin slot `slot`.
    void sendStatus(int32_t slot, PlugState state);
    // plugClose; later calls throw HostError.
    void close();

    // True for a pin slot that holds a value rather than samples.
    bool holdsValue(int32_t slot) const { return module && module->holdsValue(slot); }

    bool alive() const noexcept { return module != nullptr; }
    bool sleeping() const noexcept { return module != nullptr && module->sleeping(); }
    int32_t blockSize() const noexcept { return block; }
    double sampleRate() const noexcept { return rate; }
    int32_t sampleClock() const noexcept { return module ? module->getSampleClock() : 0; }
    // What the module last announced for the pin slot, if anything.
    std::optional<PlugState> announcedState(int32_t slot) const;

  private:
    struct SlotState {
        bool hasVariable = false;            // a sample block the host can point anywhere
        std::optional<PlugState> announced;  // what the host last told the module
        std::optional<HeldInput> held;       // what a held input was held at
        float lastOutput = 0.0f;             // what an output holds while the module sleeps
    };

    qnhost::HostedModule& instance();
    void announce(const RunPlan& plan);
    void processBlock(const RunPlan& plan, int64_t done, int32_t count);

    std::shared_ptr<const qnhost::PluginSession> session;
    std::unique_ptr<qnhost::HostedModule> module;
    std::vector<SlotState> slots;
    double rate = 0.0;
    int32_t block = 0;
};

}  // namespace qnpy
