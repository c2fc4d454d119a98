// A run's inputs and outputs as whole arrays of the caller's, for the hosts' shared streaming
// routine: the module reads and writes them in place where the caller lets it, and works on
// copies in the host's blocks where not. Between blocks, a Ctrl-C may stop the run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "interrupt_watch.h"
#include "session/instance_stream.h"

namespace qnpy {

class ArrayIo final : public qnhost::StreamIo {
  public:
    // Input `slot` streams the whole run from `samples` (on the host scale, 1.0 is 10 volts).
    // Only memory the caller may write into, holding floats at their alignment, is handed to
    // the module (which may write into its input blocks); anything else is copied block by
    // block.
    void streamInput(int32_t slot, const void* samples, bool writable);
    // Output `slot`'s samples of the whole run go to `samples`.
    void collectOutput(int32_t slot, float* samples);

    float* inputSamples(int32_t slot, int64_t from, std::span<float> block) override;
    float* outputPlace(int32_t slot, int64_t from, int32_t count) override;
    void blockDone(int64_t from, int32_t count) override;

    // Samples of the run done so far: all of them, or those before an interrupt.
    int64_t done() const noexcept { return samplesDone; }

  private:
    struct Input {
        const void* samples = nullptr;
        bool inPlace = false;
    };
    std::vector<Input> inputs;    // by slot
    std::vector<float*> outputs;  // by slot
    InterruptWatch interrupts;
    int64_t samplesDone = 0;
};

}  // namespace qnpy
